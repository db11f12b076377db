# The package's date from a tree without git: the newest changelog entry's trailer read as
# seconds since 1970, checked against date(1) for each shape of date. Run with -DSOURCE=<top>.
include(${SOURCE}/cmake/changelog-date.cmake)
set(dir ${CMAKE_CURRENT_BINARY_DIR}/changelog_date_test)
file(MAKE_DIRECTORY ${dir})
# Trailer date, then the seconds `date -u -d DATE +%s` gives.
set(cases
    "Sun, 20 Dec 2026 12:00:00 +0000" 1797768000
    "Thu, 01 Jan 1970 00:00:00 +0000" 0
    "Thu, 29 Feb 2024 23:59:59 -0930" 1709285399
    "Mon, 01 Jan 2001 00:00:09 +0100" 978303609
    "Sat,  1 Mar 1980 08:07:06 +0000" 320746026)
set(failed)
while(cases)
  list(POP_FRONT cases date seconds)
  # Two entries: the newest, first, gives the date.
  file(WRITE ${dir}/changelog
       "subset-sums (2.0.0) unstable; urgency=low\n\n  * New.\n\n"
       " -- The subset-sums developers <subset-sums@example.org>  ${date}\n\n"
       "subset-sums (1.0.0) unstable; urgency=low\n\n  * Old.\n\n"
       " -- The subset-sums developers <subset-sums@example.org>  Sun, 20 Dec 2000 12:00:00 +0000\n")
  changelog_date(${dir}/changelog got)
  if(NOT got STREQUAL seconds)
    list(APPEND failed "${date}: ${got} where ${seconds} is right")
  endif()
endwhile()
file(WRITE ${dir}/changelog "subset-sums (2.0.0) unstable; urgency=low\n\n  * No trailer.\n")
changelog_date(${dir}/changelog got)
if(NOT got STREQUAL "")
  list(APPEND failed "no trailer: ${got} where nothing is right")
endif()
file(REMOVE_RECURSE ${dir})
if(failed)
  string(REPLACE ";" "\n" failed "${failed}")
  message(FATAL_ERROR "${failed}")
endif()
