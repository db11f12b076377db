# The date of the newest entry of a Debian changelog, as seconds since 1970, for a tree that has
# no other date to give (a release tarball has no git).

# Sets `out` to the time of the first trailer line (" -- Name <mail>  Sun, 20 Dec 2026 12:00:00
# +0000") of `changelog`, or to "" when there is none.
function(changelog_date changelog out)
  set(${out} "" PARENT_SCOPE)
  file(STRINGS ${changelog} trailers REGEX "^ -- .*>  ")
  if(NOT trailers)
    return()
  endif()
  list(GET trailers 0 trailer)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  if(NOT trailer MATCHES
     ">  [A-Z][a-z][a-z], +([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ([0-9]+):([0-9]+):([0-9]+) ([-+])([0-9][0-9])([0-9][0-9])$")
    message(WARNING "${changelog}: no date in its newest entry's trailer: ${trailer}")
    return()
  endif()
  set(month_name ${CMAKE_MATCH_2})
  set(sign ${CMAKE_MATCH_7})
  # Leading zeros stripped, for math(); each replace clears the matches, so they are taken first.
  set(numbers)
  foreach(i 1 3 4 5 6 8 9)
    list(APPEND numbers ${CMAKE_MATCH_${i}})
  endforeach()
  foreach(name day year hour minute second zone_hours zone_minutes)
    list(POP_FRONT numbers number)
    string(REGEX REPLACE "^0+([0-9])" "\\1" ${name} "${number}")
  endforeach()
  list(FIND months ${month_name} month)
  if(month LESS 0)
    message(WARNING "${changelog}: no month called ${month_name}")
    return()
  endif()
  # Days since 1970-01-01 of a civil date, counting years from March so that the leap day is the
  # last of its year (H. Hinnant's days_from_civil).
  if(month LESS 2)
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR march_month "(${month} + 10) % 12")
  math(EXPR era "${year} / 400")
  math(EXPR year_of_era "${year} - ${era} * 400")
  math(EXPR day_of_year "(153 * ${march_month} + 2) / 5 + ${day} - 1")
  math(EXPR day_of_era
       "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
  math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
  math(EXPR local "${days} * 86400 + ${hour} * 3600 + ${minute} * 60 + ${second}")
  math(EXPR offset "${zone_hours} * 3600 + ${zone_minutes} * 60")
  # The time is the zone's: east of Greenwich (+) is ahead of UTC.
  if(sign STREQUAL "+")
    math(EXPR seconds "${local} - ${offset}")
  else()
    math(EXPR seconds "${local} + ${offset}")
  endif()
  set(${out} ${seconds} PARENT_SCOPE)
endfunction()
