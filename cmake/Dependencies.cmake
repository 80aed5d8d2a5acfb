# Imported targets for the cross-built libraries in DEPS_PREFIX.
function(suite_import name lib)
  add_library(${name} STATIC IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES
    IMPORTED_LOCATION "${DEPS_PREFIX}/lib/${lib}"
    INTERFACE_INCLUDE_DIRECTORIES "${DEPS_PREFIX}/include")
  if(ARGN)
    set_property(TARGET ${name} PROPERTY INTERFACE_LINK_LIBRARIES ${ARGN})
  endif()
endfunction()

find_package(Threads REQUIRED)

suite_import(deps::gtest      libgtest.a      Threads::Threads)
suite_import(deps::gtest_main libgtest_main.a deps::gtest)
suite_import(deps::gmock      libgmock.a      deps::gtest)
suite_import(deps::enet       libenet.a       ws2_32 winmm)
# Unpatched ENet with its own headers, for the tests that talk to a stock peer; a target
# linking it must not also see ${DEPS_PREFIX}/include, where the patched headers are.
add_library(deps::enet_stock STATIC IMPORTED GLOBAL)
set_target_properties(deps::enet_stock PROPERTIES
  IMPORTED_LOCATION "${DEPS_PREFIX}/enet-stock/lib/libenet.a"
  INTERFACE_INCLUDE_DIRECTORIES "${DEPS_PREFIX}/enet-stock/include"
  INTERFACE_LINK_LIBRARIES "ws2_32;winmm")
suite_import(deps::opus       libopus.a)
add_library(deps::zlib STATIC IMPORTED GLOBAL)
set_target_properties(deps::zlib PROPERTIES IMPORTED_LOCATION "${CMAKE_FIND_ROOT_PATH}/lib/libz.a")
suite_import(deps::png        libpng16.a      deps::zlib)
suite_import(deps::avutil     libavutil.a     bcrypt user32 ole32)
suite_import(deps::avcodec    libavcodec.a    deps::avutil)
suite_import(deps::swscale    libswscale.a    deps::avutil)

# Qt 5 from its own package files in the prefix; its moc, rcc and uic run on this host. The
# prefix lies outside the toolchain's find root, so the root is widened to reach it.
list(APPEND CMAKE_FIND_ROOT_PATH "${DEPS_PREFIX}/qt5")
find_package(Qt5 5.15 REQUIRED COMPONENTS Widgets Network
  CONFIG PATHS "${DEPS_PREFIX}/qt5/lib/cmake" NO_DEFAULT_PATH)
