# The catalogue table is compiled in: the build turns catalogue.tsv into
# CatalogueTable and checks it against sf.txt first, with tomeloom-index
# --check-table, so that the rules of a catalogue are the program's own code. The shipped sample in data/
# is the default; another folder holding both files may be given, and then the
# properties that only describe the sample are warnings instead of errors.
set(TOMELOOM_CATALOGUE_DIR ${CMAKE_SOURCE_DIR}/data CACHE PATH "Folder that holds sf.txt and catalogue.tsv")
get_filename_component(catalogue_dir "${TOMELOOM_CATALOGUE_DIR}" ABSOLUTE BASE_DIR "${CMAKE_BINARY_DIR}")
foreach(name sf.txt catalogue.tsv)
  if(NOT EXISTS "${catalogue_dir}/${name}" OR IS_DIRECTORY "${catalogue_dir}/${name}")
    message(FATAL_ERROR "TOMELOOM_CATALOGUE_DIR is ${catalogue_dir}, which holds no ${name}. "
                        "The folder needs sf.txt and its table catalogue.tsv "
                        "(made by tomeloom-index sf.txt > catalogue.tsv).")
  endif()
endforeach()
file(REAL_PATH "${catalogue_dir}" catalogue_real)
file(REAL_PATH "${CMAKE_SOURCE_DIR}/data" shipped_real)
if(catalogue_real STREQUAL shipped_real)
  set(catalogue_sample_flag --sample)
else()
  set(catalogue_sample_flag)
  message(STATUS "Catalogue: ${catalogue_dir} (not the shipped sample)")
endif()

# The rules of a catalogue, indexing one and checking a table, and the tool
# that runs them; the tool is built before the table it makes, so it holds no
# table of its own.
add_library(tomeloom_index STATIC ${CMAKE_SOURCE_DIR}/src/app/catalogue_index.cpp
            ${CMAKE_SOURCE_DIR}/src/app/catalogue_skim.cpp ${CMAKE_SOURCE_DIR}/src/app/table_check.cpp)
target_include_directories(tomeloom_index PUBLIC ${CMAKE_SOURCE_DIR}/src)
find_package(Threads REQUIRED)
target_link_libraries(tomeloom_index PUBLIC tomeloom_screen Threads::Threads)
add_executable(tomeloom-index ${CMAKE_SOURCE_DIR}/src/app/index_main.cpp)
target_link_libraries(tomeloom-index PRIVATE tomeloom_index)

set(catalogue_table_cpp ${CMAKE_BINARY_DIR}/generated/catalogue_table.cpp)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated)
# Rewritten only when the folder changes, so that a build pointed at another
# folder makes the table again even when that folder's files are older.
set(catalogue_choice ${CMAKE_BINARY_DIR}/generated/catalogue_folder.txt)
file(CONFIGURE OUTPUT ${catalogue_choice} CONTENT "${catalogue_dir} ${catalogue_sample_flag}\n")
add_custom_command(
  OUTPUT ${catalogue_table_cpp}
  COMMAND tomeloom-index --check-table ${catalogue_dir}/catalogue.tsv
          --emit-table ${catalogue_table_cpp} ${catalogue_sample_flag}
          -- ${catalogue_dir}/sf.txt
  DEPENDS tomeloom-index ${catalogue_choice} ${catalogue_dir}/catalogue.tsv ${catalogue_dir}/sf.txt
  COMMENT "Checking the catalogue table against sf.txt"
  VERBATIM)
add_library(tomeloom_catalogue STATIC ${CMAKE_SOURCE_DIR}/src/app/catalogue.cpp ${catalogue_table_cpp})
target_include_directories(tomeloom_catalogue PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(tomeloom_catalogue PUBLIC tomeloom_platform tomeloom_widgets)
