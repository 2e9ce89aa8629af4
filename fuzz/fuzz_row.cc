// A report row built in both forms at once, from any colour members (up to
// 10 characters, any bytes) and any figures and names of up to 16
// characters: the ANSI form as the layout has it, and the plain form exactly
// what StripColorSequences makes of the ANSI form.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "report/row_builder.h"
#include "require.h"

namespace {

// Reads input bytes in order; past the end every byte is 0.
struct Input {
  std::string_view bytes;
  std::uint8_t Byte() {
    if (bytes.empty()) return 0;
    auto byte = static_cast<std::uint8_t>(bytes.front());
    bytes.remove_prefix(1);
    return byte;
  }
  std::string Bytes(std::size_t count) {
    std::string out;
    while (out.size() < count && !bytes.empty())
      out.push_back(static_cast<char>(Byte()));
    return out;
  }
};

struct Cell {
  std::uint16_t figure;
  std::string name;
};

std::string ReferenceCell(const std::string& data, const std::string& frame,
                          const Cell& cell, const char* unit) {
  char figure[8];
  std::snprintf(figure, sizeof figure, "%5u", unsigned{cell.figure});
  std::string name = cell.name;
  for (char& ch : name) {
    if (static_cast<unsigned char>(ch) < 32 || ch == 127) ch = '?';
  }
  return data + " " + figure + unit + name + " " + frame + "\xB3";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  Input input{{reinterpret_cast<const char*>(data), size}};
  std::size_t dataSize = input.Byte() % 11;
  std::size_t frameSize = input.Byte() % 11;
  std::string dataMember = input.Bytes(dataSize);
  std::string frameMember = input.Bytes(frameSize);
  Cell cells[3];
  for (Cell& cell : cells) {
    cell.figure = static_cast<std::uint16_t>(input.Byte() | input.Byte() << 8);
    // Mostly whole 16-character names, as the table holds, which take a
    // path of their own.
    std::uint8_t length = input.Byte();
    cell.name = input.Bytes(length < 128 ? 16 : length % 17);
  }

  ColorSet colors;
  colors.data = dataMember;
  colors.frame = frameMember;
  PreparedRowColors rowColors = PrepareRowColors(colors);
  ReportLine line;
  BuildRow(*rowColors, cells[0].figure, NameText(cells[0].name),
           cells[1].figure, NameText(cells[1].name), cells[2].figure,
           NameText(cells[2].name), line);
  std::string_view ansi(line.ansi, line.ansiSize);
  std::string_view plain(line.plain, line.plainSize);

  std::string want = frameMember + "\xB3" +
                     ReferenceCell(dataMember, frameMember, cells[0], "k ") +
                     ReferenceCell(dataMember, frameMember, cells[1], " ") +
                     ReferenceCell(dataMember, frameMember, cells[2], "k ");
  Require(ansi == want, "the ANSI form as the layout has it");
  Require(plain == StripColorSequences(ansi).view(),
          "the plain form is the stripped ANSI form");
  return 0;
}
