# Each source folder includes headers only from itself and the folders below
# it: the order is that of the libraries in docs/architecture.md, where each
# links only the ones above it. Run with -DSOURCE_DIR=<repository>.
set(LAYERS platform common usb engine boxes settings app)

# Where each header of the source folders lives.
foreach(layer ${LAYERS})
  file(GLOB headers RELATIVE ${SOURCE_DIR}/${layer} ${SOURCE_DIR}/${layer}/*.h)
  foreach(h ${headers})
    set(home_${h} ${layer})
  endforeach()
endforeach()

set(faults "")
set(below "")
foreach(layer ${LAYERS})
  list(APPEND below ${layer})
  file(GLOB sources ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.cpp)
  foreach(src ${sources})
    file(STRINGS ${src} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" inc "${line}")
      get_filename_component(name "${inc}" NAME)
      if(inc MATCHES "/")
        # A path into another folder: only the folder's own headers are reached that way.
        string(APPEND faults "\n  ${src}: ${line} (a path, not a header of a folder below)")
      elseif(DEFINED home_${name})
        list(FIND below ${home_${name}} at)
        if(at EQUAL -1)
          string(APPEND faults "\n  ${src}: ${line} (${home_${name}}/ is above ${layer}/)")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Includes from a folder above:${faults}")
endif()
message(STATUS "Every folder includes only from itself and the folders below it")
