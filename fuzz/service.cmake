# The picture service's request handling: the part of it without Qt.
if(NOT TARGET biaobai_service_core)
  add_subdirectory(${PROJECT_SOURCE_DIR}/service/core ${CMAKE_BINARY_DIR}/service/core)
endif()
biaobai_fuzzer(fuzz_service_request service_request_fuzzer.cpp biaobai_service_core)
if(NOT TARGET biaobai_service_designs)
  add_subdirectory(${PROJECT_SOURCE_DIR}/service/designs ${CMAKE_BINARY_DIR}/service/designs)
endif()
biaobai_fuzzer(fuzz_picture_query picture_query_fuzzer.cpp biaobai_service_core biaobai_service_designs)
# A design's text file (TOML), as an operator writes it by hand.
biaobai_fuzzer(fuzz_design_file design_file_fuzzer.cpp biaobai_service_greeting)
# Drawing a name: the text path of the pictures, with Qt for the backdrops.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui)
if(NOT TARGET biaobai_service_picture)
  add_subdirectory(${PROJECT_SOURCE_DIR}/service/picture ${CMAKE_BINARY_DIR}/service/picture)
endif()
biaobai_fuzzer(fuzz_name_drawing name_drawing_fuzzer.cpp biaobai_service_picture biaobai_service_core)
# A colour glyph's PNG, read by the service's own reader.
find_package(ZLIB REQUIRED)
biaobai_fuzzer(fuzz_strike_png strike_png_fuzzer.cpp biaobai_service_picture ZLIB::ZLIB)
