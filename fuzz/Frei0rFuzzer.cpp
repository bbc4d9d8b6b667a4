// Plays a fuzzer's input to one frei0r filter as a sequence of f0r_* calls, over several live
// instances of different sizes at once, the way a careless or hostile host might call it:
// parameters of any bit pattern and index, texts of any bytes for the string parameter (the
// seed), null pointers, frames in place and not. Each value goes in the type the filter gives
// its index, as every host passes it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzInput.h"

extern "C" {
#include <frei0r.h>
}

namespace {

struct LiveFilter {
  f0r_instance_t instance = nullptr;
  std::size_t pixels = 0;
};

constexpr std::size_t kSlots = 4;

// Any bit pattern, or a plain value within 0.0 to 1.0 as hosts mostly send.
double Value(FuzzInput& input) {
  if (input.Byte() < 64) return input.Byte() / 255.0;
  const uint64_t bits = input.DoubleWord();
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The texts a host reads from the filter must be readable and end.
void CheckText(const char* text) {
  if (text != nullptr && std::strlen(text) > 4096) std::abort();
}

void Play(FuzzInput& input, LiveFilter (&slots)[kSlots]) {
  const uint8_t operation = input.Byte();
  LiveFilter& slot = slots[input.Byte() % kSlots];
  const int index = input.Byte() % 10 - 2;
  switch (operation % 10) {
    case 0:
      f0r_init();
      break;
    case 1:
      f0r_deinit();
      break;
    case 2: {
      f0r_destruct(slot.instance);
      slot = LiveFilter{};
      uint32_t width, height;
      input.Size(width, height);
      slot.instance = f0r_construct(width, height);
      if (slot.instance != nullptr) slot.pixels = std::size_t{width} * height;
      break;
    }
    case 3:
    case 4: {
      f0r_param_info_t parameter{};
      f0r_get_param_info(&parameter, index);
      if (parameter.type == F0R_PARAM_STRING) {
        // Digits mostly, any byte now and then, up to 24 of them; sometimes a null text.
        char text[25] = {};
        const std::size_t length = input.Byte() % sizeof text;
        for (std::size_t i = 0; i < length; ++i) {
          const uint8_t byte = input.Byte();
          text[i] = static_cast<char>(byte < 200 ? '0' + byte % 10 : byte % 128);
        }
        f0r_param_string value = input.Byte() < 8 ? nullptr : text;
        f0r_set_param_value(slot.instance, input.Byte() < 8 ? nullptr : &value, index);
        break;
      }
      double value = Value(input);
      f0r_set_param_value(slot.instance, input.Byte() < 8 ? nullptr : &value, index);
      break;
    }
    case 5:
    case 6: {
      // Exactly the instance's frame size, so that any byte read or written outside it is caught.
      std::vector<uint32_t> in(slot.pixels), out(slot.pixels);
      for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint32_t>(i * 2654435761u);
      const uint8_t layout = input.Byte();
      uint32_t* outFrame = slot.pixels == 0 ? nullptr : out.data();
      const uint32_t* inFrame = slot.pixels == 0 ? nullptr : layout % 2 ? out.data() : in.data();
      if (layout % 2) out = in;
      if (layout >= 250) inFrame = nullptr;
      f0r_update(slot.instance, input.Byte() * 0.04, inFrame, outFrame);
      break;
    }
    case 7: {
      f0r_param_info_t parameter{};
      f0r_get_param_info(&parameter, index);
      CheckText(parameter.name);
      CheckText(parameter.explanation);
      if (parameter.type == F0R_PARAM_STRING) {
        f0r_param_string text = nullptr;
        f0r_get_param_value(slot.instance, &text, index);
        CheckText(text);
      } else {
        double value = 0;
        f0r_get_param_value(slot.instance, &value, index);
      }
      break;
    }
    case 8: {
      f0r_plugin_info_t info{};
      f0r_get_plugin_info(&info);
      CheckText(info.name);
      CheckText(info.author);
      CheckText(info.explanation);
      break;
    }
    default:
      f0r_destruct(slot.instance);
      slot = LiveFilter{};
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::srand(1);
  FuzzInput input(data, size);
  LiveFilter slots[kSlots];
  for (int calls = 0; calls < 64 && !input.Empty(); ++calls) Play(input, slots);
  for (LiveFilter& slot : slots) f0r_destruct(slot.instance);
  f0r_deinit();
  return 0;
}
