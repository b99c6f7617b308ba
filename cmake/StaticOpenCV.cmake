# Sets EXAM_ENGINE_OPENCV_STATIC to the link items of OpenCV core and imgproc
# from their archives, with the libraries those archives call; leaves it
# empty (the shared libraries are linked) when an archive or one of those
# libraries is missing, or the probe program does not link from them.
set(EXAM_ENGINE_OPENCV_STATIC "")

set(_ee_opencv_archives "")
foreach(_ee_module opencv_imgproc opencv_core)
  if(NOT TARGET ${_ee_module})
    return()
  endif()
  get_target_property(_ee_type ${_ee_module} TYPE)
  if(NOT _ee_type STREQUAL "SHARED_LIBRARY")
    # A static OpenCV build names its own dependencies.
    return()
  endif()
  get_target_property(_ee_location ${_ee_module} IMPORTED_LOCATION)
  get_target_property(_ee_configs ${_ee_module} IMPORTED_CONFIGURATIONS)
  foreach(_ee_config IN LISTS _ee_configs)
    if(NOT _ee_location)
      get_target_property(_ee_location ${_ee_module} IMPORTED_LOCATION_${_ee_config})
    endif()
  endforeach()
  if(NOT _ee_location)
    return()
  endif()
  get_filename_component(_ee_dir "${_ee_location}" DIRECTORY)
  find_library(EXAM_ENGINE_ARCHIVE_${_ee_module}
    NAMES ${CMAKE_STATIC_LIBRARY_PREFIX}${_ee_module}${CMAKE_STATIC_LIBRARY_SUFFIX}
    HINTS ${_ee_dir} NO_DEFAULT_PATH)
  mark_as_advanced(EXAM_ENGINE_ARCHIVE_${_ee_module})
  if(NOT EXAM_ENGINE_ARCHIVE_${_ee_module})
    message(STATUS "OpenCV: no static archives, linked shared")
    return()
  endif()
  list(APPEND _ee_opencv_archives ${EXAM_ENGINE_ARCHIVE_${_ee_module}})
endforeach()

# LAPACK and BLAS from their archives too; the reference LAPACK is Fortran,
# and its runtime's archives come with the compiler. OpenCV was linked to the
# generic names (Debian's alternatives), so that is what is looked for unless
# the cache says otherwise.
set(BLA_STATIC ON)
if(NOT DEFINED BLA_VENDOR)
  set(BLA_VENDOR Generic)
  set(_ee_vendor_set ON)
endif()
find_package(LAPACK QUIET)
unset(BLA_STATIC)
if(NOT LAPACK_FOUND)
  find_package(LAPACK QUIET)
endif()
if(_ee_vendor_set)
  unset(BLA_VENDOR)
endif()
set(_ee_lapack "")
foreach(_ee_item IN LISTS LAPACK_LIBRARIES)
  if(_ee_item STREQUAL "-lgfortran")
    foreach(_ee_runtime gfortran quadmath)
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=lib${_ee_runtime}.a
        OUTPUT_VARIABLE _ee_path OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _ee_rc)
      if(_ee_rc EQUAL 0 AND IS_ABSOLUTE "${_ee_path}" AND EXISTS "${_ee_path}")
        list(APPEND _ee_lapack ${_ee_path})
      elseif(_ee_runtime STREQUAL "gfortran")
        list(APPEND _ee_lapack ${_ee_item})
        break()
      endif()
    endforeach()
  else()
    list(APPEND _ee_lapack ${_ee_item})
  endif()
endforeach()

find_package(TBB CONFIG QUIET)
set(_ee_tbb "")
if(TARGET TBB::tbb)
  set(_ee_tbb TBB::tbb)
endif()

pkg_check_modules(EXAM_ENGINE_PC_ZLIB QUIET zlib)
exam_engine_pkg_archives(_ee_zlib EXAM_ENGINE_PC_ZLIB)
if(NOT _ee_zlib)
  set(_ee_zlib ZLIB::ZLIB)
endif()

set(_ee_items ${_ee_opencv_archives} ${_ee_zlib} ${_ee_tbb} ${_ee_lapack} Threads::Threads ${CMAKE_DL_LIBS})
try_compile(EXAM_ENGINE_OPENCV_ARCHIVES_LINK ${CMAKE_BINARY_DIR}/static_opencv_probe
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/static_opencv_probe.cpp ${CMAKE_CURRENT_LIST_DIR}/glx_on_demand.c
  CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${OpenCV_INCLUDE_DIRS}"
  LINK_LIBRARIES ${_ee_items}
  CXX_STANDARD 20
  OUTPUT_VARIABLE _ee_output)
if(NOT EXAM_ENGINE_OPENCV_ARCHIVES_LINK)
  file(WRITE ${CMAKE_BINARY_DIR}/static_opencv_probe.log "${_ee_output}")
  message(STATUS "OpenCV: its archives do not link (static_opencv_probe.log), linked shared")
  return()
endif()

add_library(exam_engine_glx_on_demand STATIC ${CMAKE_CURRENT_LIST_DIR}/glx_on_demand.c)
target_link_libraries(exam_engine_glx_on_demand PRIVATE Threads::Threads ${CMAKE_DL_LIBS})
set(EXAM_ENGINE_OPENCV_STATIC ${_ee_opencv_archives} ${_ee_zlib} ${_ee_tbb} ${_ee_lapack}
  exam_engine_glx_on_demand Threads::Threads ${CMAKE_DL_LIBS})
message(STATUS "OpenCV: static archives")
