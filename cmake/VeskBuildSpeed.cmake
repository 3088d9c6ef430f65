# What keeps the cost of a build in proportion to the code we write rather than to the headers we
# include. Most of a translation unit's compile time here goes to parsing and instantiating Qt,
# QCoro and GoogleTest headers (with the sanitizers on, many times the code's own share), so:
#
# - precompiled headers: every target compiles the same external headers once. There are three
#   precompiled headers in the build: the libraries' (built by vesk_core), the screens' (Qt Quick and
#   QML on top, built by vesk_ui_pch) and the tests' (GoogleTest and Qt Test on top, built by
#   vesk_test_support); every other target reuses one of them (REUSE_FROM), which GCC accepts
#   because the flags that matter are the same everywhere (it checks, and -Winvalid-pch with
#   -Werror stops the build when they differ).
# - unity builds: the sources of a target are compiled in batches, so what they share is parsed and
#   emitted once per batch instead of once per file. Names in anonymous namespaces and file-scope
#   `static` names must therefore be unique within a target, not only within a batch: CMake regroups
#   the batches whenever a file comes or goes. `-DVESK_UNITY_BATCH_SIZE=0` puts each target into one
#   batch, which shows every clash at once.
#
# Only headers from outside the project go into a precompiled header: a change to our own headers
# must not rebuild everything.

option(VESK_PRECOMPILE_HEADERS "Precompile the Qt, QCoro and GoogleTest headers" ON)
option(VESK_UNITY_BUILD "Compile the sources of each target in batches" ON)
set(VESK_UNITY_BATCH_SIZE 16 CACHE STRING "Source files per batch of a unity build (0: one batch per target)")

set(VESK_PCH_LIBRARY_HEADERS
  <algorithm> <atomic> <chrono> <functional> <memory> <mutex> <optional> <stop_token> <utility>
  <vector>
  <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QImage>
  <QJsonArray> <QJsonDocument> <QJsonObject> <QList> <QNetworkAccessManager> <QNetworkReply>
  <QObject> <QPointer> <QRegularExpression> <QSet> <QString> <QStringList> <QTimer> <QUrl>
  <QCoro/QCoroTask> <QCoro/QCoroNetworkReply> <QCoro/QCoroSignal>)

set(VESK_PCH_TEST_HEADERS ${VESK_PCH_LIBRARY_HEADERS}
  <QSignalSpy> <QTemporaryDir> <gtest/gtest.h>)

set(VESK_PCH_UI_HEADERS ${VESK_PCH_LIBRARY_HEADERS}
  <QQmlEngine> <QQuickItem> <QtQml/qqml.h> <QtQml/qqmlprivate.h> <QtQml/qqmlextensionplugin.h>)

if(VESK_PRECOMPILE_HEADERS AND CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
  # ccache can only cache a compile that uses a precompiled header when it sees which one: GCC names
  # it in the preprocessed output with -fpch-preprocess. ccache must also be told that the header's
  # defines and time stamps may be trusted (CCACHE_SLOPPINESS, set by scripts/test).
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fpch-preprocess>)
endif()

# AUTOMOC compiles the moc output of a target's headers in one file, <target>_autogen/
# mocs_compilation.cpp, which is empty when no header declares Q_OBJECT, Q_GADGET or Q_NAMESPACE (the
# tests' classes are moc'ed into their own sources). With the precompiled header, even the empty file
# costs seconds: the compiler loads a header image of some 200 MB for nothing, once per test program.
# Such a target's file goes without the precompiled header.
function(vesk_skip_pch_of_empty_moc_file target)
  get_target_property(automoc ${target} AUTOMOC)
  if(NOT automoc)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.(h|hpp)$")
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir})
      if(EXISTS ${source})
        file(STRINGS ${source} declarations REGEX "Q_(OBJECT|GADGET|NAMESPACE)" LIMIT_COUNT 1)
        if(declarations)
          return()
        endif()
      endif()
    endif()
  endforeach()
  get_target_property(binary_dir ${target} BINARY_DIR)
  set_source_files_properties(${binary_dir}/${target}_autogen/mocs_compilation.cpp
    TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# vesk_build_speed(<target> [PCH <headers>... | PCH_FROM <donor>] [UNITY])
#   PCH       compile these headers into the target's own precompiled header
#   PCH_FROM  use the precompiled header of <donor> (built first)
#   UNITY     compile the target's sources in batches of VESK_UNITY_BATCH_SIZE
function(vesk_build_speed target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "UNITY" "PCH_FROM" "PCH")
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    # A precompiled header is used only where the defines are the same, and a shared library would
    # get a <target>_EXPORTS define of its own; nothing here reads it (symbols are visible anyway).
    set_target_properties(${target} PROPERTIES DEFINE_SYMBOL "")
  endif()
  if(VESK_PRECOMPILE_HEADERS)
    if(arg_PCH)
      target_precompile_headers(${target} PRIVATE ${arg_PCH})
    elseif(arg_PCH_FROM)
      target_precompile_headers(${target} REUSE_FROM ${arg_PCH_FROM})
    endif()
    vesk_skip_pch_of_empty_moc_file(${target})
  endif()
  if(VESK_UNITY_BUILD AND arg_UNITY)
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VESK_UNITY_BATCH_SIZE})
    # GCC takes the sources included into a batch for headers, and warns when a type declared there
    # (a coroutine frame, a struct) uses a type of an anonymous namespace; in a unity build that is
    # the normal case, not an ODR hazard. Clang has no such warning (and no such option).
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()
