#pragma once
// The entry point every driver defines: libFuzzer calls it directly; the replay program
// (ReplayMain.cpp) calls it once per corpus file.
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
