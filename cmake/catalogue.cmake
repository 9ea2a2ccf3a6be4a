# The catalogue table is compiled in: the build turns data/catalogue.tsv into
# CatalogueTable and checks it against data/sf.txt first.
set(TOMELOOM_CATALOGUE_DIR ${CMAKE_SOURCE_DIR}/data CACHE PATH "Folder that holds sf.txt and catalogue.tsv")
set(catalogue_table_cpp ${CMAKE_BINARY_DIR}/generated/catalogue_table.cpp)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated)
add_custom_command(
  OUTPUT ${catalogue_table_cpp}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/catalogue_table.py
          --table ${TOMELOOM_CATALOGUE_DIR}/catalogue.tsv
          --data ${TOMELOOM_CATALOGUE_DIR}/sf.txt
          --output ${catalogue_table_cpp}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/catalogue_table.py
          ${TOMELOOM_CATALOGUE_DIR}/catalogue.tsv ${TOMELOOM_CATALOGUE_DIR}/sf.txt
  COMMENT "Checking the catalogue table against sf.txt"
  VERBATIM)
add_library(tomeloom_catalogue STATIC ${CMAKE_SOURCE_DIR}/src/app/catalogue.cpp ${catalogue_table_cpp})
target_include_directories(tomeloom_catalogue PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(tomeloom_catalogue PUBLIC tomeloom_platform)
