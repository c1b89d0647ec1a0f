# Small functions that let each folder declare its library, programs, tests and
# benchmarks without editing the others' build files.

# Libraries the project knows, bottom layer first; tests and benchmarks link
# whichever of them exist.
set(VELK_ALL_LIBRARIES velk_tables velk_names velk_files velk_dictionary vorrant2 checker converter velk_web
    velk_deposition outside velk_navigation velk_forms velk_upload velk_finishing velk_staff
    CACHE INTERNAL "")

# velk_library(<name> [DEPENDS <lib>...])
# A static library of every .cpp in the calling folder (subfolders excluded).
function(velk_library name)
    cmake_parse_arguments(ARG "" "" "DEPENDS;INCLUDES" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    if(NOT sources)
        return()
    endif()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${ARG_INCLUDES})
    foreach(dep IN LISTS ARG_DEPENDS)
        if(TARGET ${dep})
            target_link_libraries(${name} PUBLIC ${dep})
        endif()
    endforeach()
endfunction()

# velk_program(<name> [LIBS <lib>...] [SOURCES <file>...])
# One executable per deliverable, from <name>.cpp in the calling folder when it exists.
function(velk_program name)
    cmake_parse_arguments(ARG "" "" "LIBS;SOURCES" ${ARGN})
    set(main "${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp")
    if(NOT EXISTS "${main}")
        return()
    endif()
    add_executable(${name} ${main} ${ARG_SOURCES})
    target_link_options(${name} PRIVATE ${VELK_PROGRAM_LINK_OPTIONS})
    foreach(lib IN LISTS ARG_LIBS)
        if(TARGET ${lib})
            target_link_libraries(${name} PRIVATE ${lib})
        endif()
    endforeach()
    set_property(GLOBAL APPEND PROPERTY VELK_PROGRAMS ${name})
endfunction()

# Compile definitions every test and benchmark can rely on.
function(velk_test_definitions target)
    target_compile_definitions(${target} PRIVATE
        VELK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        VELK_BIN_DIR="${PROJECT_BINARY_DIR}/bin"
        VELK_SHARED_DIR="${VELK_SHARED_DIR}"
        VELK_TESTDATA_DIR="${VELK_SHARED_DIR}/testdata"
        VELK_DATA_DIR="${VELK_SHARED_DIR}/data")
endfunction()

function(velk_link_all target)
    foreach(lib IN LISTS VELK_ALL_LIBRARIES)
        if(TARGET ${lib})
            target_link_libraries(${target} PRIVATE ${lib})
        endif()
    endforeach()
endfunction()
