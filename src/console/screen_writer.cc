/*
 * Stores character and attribute pairs in video memory, choosing the segment by the current video
 * mode, and calls FlushConsoleView once after the whole text.
 */
#include "console/screen_writer.h"

#include <algorithm>

#include "common/text.h"
#include "platform/pc/console_view.h"
#include "platform/pc/ports.h"
#include "platform/pc/screen.h"

void ScreenWrite(std::uint8_t column, std::uint8_t row, std::uint8_t attribute,
                 std::string_view text) {
  text = text.substr(0, std::min(text.size(), kTextMax));
  if (text.empty()) return;
  auto offset = static_cast<std::uint16_t>((row * kScreenColumns + column) * 2);
  bool mono = ReadVideoModeByte() == kMonoVideoMode;
  std::uint16_t segment = mono ? kMonoSegment : kColorSegment;
  for (char ch : text) {
    if (!mono) {
      // Waits out a retrace already under way, then for the next to begin, so that the store
      // doesn't land at the tail of one.
      while ((ReadPortByte(kRetraceStatusPort) & 1) != 0) {
      }
      while ((ReadPortByte(kRetraceStatusPort) & 1) == 0) {
      }
    }
    // Without the unsigned cast, a character from 128 on could sign-extend over the attribute in
    // the high byte.
    auto word = static_cast<std::uint16_t>(attribute << 8 |
                                           static_cast<unsigned char>(ch));
    StoreScreenWord(segment, offset, word);
    offset = static_cast<std::uint16_t>(offset + 2);
  }
  FlushConsoleView();
}
