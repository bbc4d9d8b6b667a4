// A fuzzer's input read as a stream of bytes and words; past its end every read answers 0.
#pragma once

#include <cstddef>
#include <cstdint>

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, std::size_t size) : data(data), size(size) {}
  bool Empty() const { return position >= size; }
  uint8_t Byte() { return position < size ? data[position++] : 0; }
  uint32_t Word() {
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i) word = word << 8 | Byte();
    return word;
  }
  uint64_t DoubleWord() { return uint64_t{Word()} << 32 | Word(); }
  // Widths and heights from 0 up to 399, with 1 and odd sizes as likely as the rest, capped in
  // area so that one frame call stays fast enough to fuzz.
  void Size(uint32_t& width, uint32_t& height) {
    constexpr uint32_t kMaximumArea = 4 * 1024;
    width = (uint32_t{Byte()} << 8 | Byte()) % 400;
    height = (uint32_t{Byte()} << 8 | Byte()) % 400;
    while (width * height > kMaximumArea) height /= 2;
  }

 private:
  const uint8_t* data;
  std::size_t size;
  std::size_t position = 0;
};
