# Small helpers shared by every folder's CMakeLists.txt.

# tarnwick_library(<target> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# One static library per folder. Its headers are reachable only by what links it: the folder
# itself, and an include root of its own in the build tree that holds nothing but a link to the
# folder under its name ("Dicom/Model/..."). A header of a library that is not linked, such as a
# higher layer's, is then not found and the build fails.
function(tarnwick_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}/src" "${CMAKE_CURRENT_SOURCE_DIR}")
  string(REGEX REPLACE "^libs/" "" name "${folder}")
  set(root "${PROJECT_BINARY_DIR}/include/${target}")
  get_filename_component(parent "${root}/${name}" DIRECTORY)
  file(MAKE_DIRECTORY "${parent}")
  file(CREATE_LINK "${CMAKE_CURRENT_SOURCE_DIR}" "${root}/${name}" SYMBOLIC)
  target_include_directories(${target} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}" "${root}")
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  set_property(GLOBAL APPEND PROPERTY TARNWICK_LIBRARIES ${target})
  set_property(TARGET ${target} PROPERTY TARNWICK_FOLDER "${folder}")
endfunction()

# The layers: for each library folder, the folders it may link (the arrows of the design, each
# with everything below its target). A folder not listed here may link no library of ours.
set(TARNWICK_LAYERS
  "libs/Tools:"
  "libs/Language:libs/Tools"
  "libs/Dicom/Model:libs/Language,libs/Tools"
  "libs/Dicom/Settings:libs/Dicom/Model,libs/Language,libs/Tools"
  "libs/Config:libs/Dicom/Settings,libs/Dicom/Model,libs/Language,libs/Tools"
  "libs/Dicom/Status:libs/Config,libs/Dicom/Settings,libs/Dicom/Model,libs/Language,libs/Tools"
  "dcmj2k/libsrc:"
  "libs/Dicom/Network:libs/Config,libs/Dicom/Settings,libs/Dicom/Model,libs/Language,libs/Tools,dcmj2k/libsrc"
  "libs/Dicom/Import:libs/Dicom/Network,libs/Dicom/Status,libs/Config,libs/Dicom/Settings,libs/Dicom/Model,libs/Language,libs/Tools,dcmj2k/libsrc"
  "libs/Controls:libs/Language,libs/Tools"
  "apps/Tarnwick:libs/Controls,libs/Dicom/Import,libs/Dicom/Network,libs/Dicom/Status,libs/Config,libs/Dicom/Settings,libs/Dicom/Model,libs/Language,libs/Tools,dcmj2k/libsrc"
)

# Fails the configuration when a library links one of ours that its layer may not: an arrow
# pointing upwards or sideways. Every allowed arrow points to a lower layer, so the links can
# form no cycle either.
function(tarnwick_check_layers)
  get_property(libraries GLOBAL PROPERTY TARNWICK_LIBRARIES)
  set(errors "")
  foreach(target IN LISTS libraries)
    get_target_property(folder ${target} TARNWICK_FOLDER)
    set(allowed "")
    set(known FALSE)
    foreach(entry IN LISTS TARNWICK_LAYERS)
      string(REPLACE ":" ";" parts "${entry}")
      list(GET parts 0 layer)
      if(layer STREQUAL folder)
        set(known TRUE)
        list(LENGTH parts count)
        if(count GREATER 1)
          list(GET parts 1 below)
          string(REPLACE "," ";" allowed "${below}")
        endif()
      endif()
    endforeach()
    if(NOT known)
      string(APPEND errors "\n  ${target} (src/${folder}) has no place in TARNWICK_LAYERS (cmake/Tarnwick.cmake)")
    endif()
    get_target_property(links ${target} LINK_LIBRARIES)
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    list(TRANSFORM interface REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1")
    set(all ${links} ${interface})
    list(REMOVE_DUPLICATES all)
    foreach(link IN LISTS all)
      if(link IN_LIST libraries)
        get_target_property(linkFolder ${link} TARNWICK_FOLDER)
        if(NOT linkFolder IN_LIST allowed)
          string(APPEND errors "\n  ${target} (src/${folder}) links ${link} (src/${linkFolder})")
        endif()
      endif()
    endforeach()
  endforeach()
  if(errors)
    message(FATAL_ERROR "Library links against the layers:${errors}")
  endif()
  list(LENGTH libraries count)
  message(STATUS "Library layers checked: ${count} libraries, every link points downwards")
endfunction()

# tarnwick_test(<target> SOURCES ... LIBS ...)
# A GoogleTest executable registered with CTest. Tests find pydicom's real files and the
# dcmtk tools through environment variables set here, so they run the same everywhere.
function(tarnwick_test target)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} tarnwick_testsupport GTest::gtest GTest::gtest_main GTest::gmock)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT}
               ENVIRONMENT "TARNWICK_SOURCE_DIR=${PROJECT_SOURCE_DIR};TARNWICK_BINARY_DIR=${PROJECT_BINARY_DIR};QT_QPA_PLATFORM=offscreen;TCP_NODELAY=1")
endfunction()
