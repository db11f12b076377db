# Each layer sees its own headers and those below it, never those above: a header of every layer
# is included with the include folders of each layer in turn, and must build exactly where its
# layer is at or below the including one.
#   cmake -DCOMPILER=... -DLAYERS="engine;text;distribution;cli" -DHEADERS="engine.hpp;..."
#         -DINCLUDES_<layer>="dir;dir" -DSCRATCH=dir -P layers_test.cmake
list(LENGTH LAYERS count)
math(EXPR last "${count} - 1")
file(MAKE_DIRECTORY ${SCRATCH})
set(failures 0)
foreach(from RANGE ${last})
  list(GET LAYERS ${from} from_layer)
  set(flags)
  foreach(dir ${INCLUDES_${from_layer}})
    list(APPEND flags -I${dir})
  endforeach()
  foreach(to RANGE ${last})
    list(GET LAYERS ${to} to_layer)
    list(GET HEADERS ${to} header)
    set(probe ${SCRATCH}/${from_layer}_includes_${to_layer}.cpp)
    file(WRITE ${probe} "#include \"${header}\"\nint main() { return 0; }\n")
    execute_process(COMMAND ${COMPILER} -std=c++20 -fsyntax-only ${flags} ${probe}
                    RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
    if(to LESS_EQUAL from AND NOT status EQUAL 0)
      message(SEND_ERROR "${from_layer} cannot include ${header}, of ${to_layer} below it")
      math(EXPR failures "${failures} + 1")
    elseif(to GREATER from AND status EQUAL 0)
      message(SEND_ERROR "${from_layer} includes ${header}, of ${to_layer} above it")
      math(EXPR failures "${failures} + 1")
    endif()
  endforeach()
endforeach()
if(failures EQUAL 0)
  message(STATUS "every layer sees the layers below it and none above")
endif()
