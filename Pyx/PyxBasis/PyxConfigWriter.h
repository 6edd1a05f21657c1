// Writing a configuration tree in the configuration text format, so that the parser reads
// it back to an equal tree.
//
// Layout: the node's children in order, indented two blanks per level; a section (a node
// with children) is "Name(Base)" (the base only when the value as text is not empty), then
// "{", its children and "}" on lines of their own; any other node is one value line
// "Name = value;" (unnamed scalars " = value;", unnamed arrays bare; a node without name
// and value leaves an empty line). An empty line separates a section from its neighbours.
// Arrays: "1,2,3;" (one element "(7);"), wrapped once a line passes 100 columns, with
// "//<count>" after 10 or more elements; binary values ": " then 32 byte pairs per line.
// Lines end with CR LF.
//
// Two values have no form that reads back: a binary value without a name (the grammar takes
// binary values only after a name) and an array without elements and without a name.
// WriteConfigTree refuses them (false before anything of them is written), and Save looks
// for them first, so such a tree is never saved. A named array without elements is written
// as a name without value, which is what it reads back as: every reader sees no elements.
//
// Texts (names, strings, bases, array elements) are written bare only when the scanner
// reads the bare text back as the same one string; otherwise they are quoted, and escaped
// when they hold a back-quote, backslash, backspace, tab, CR, LF or double quote.
//
// The sink gets each piece as it is made, in UTF-8 when its encoding is 1, else UTF-16LE.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "Pyx/PyxBasis/PyxConfigData.h"
#include "Pyx/PyxBasis/PyxFile.h"

namespace Pyx {

// The layout rules every writer of the format follows, so that writers that make the text
// their own way (the home file's, which writes straight from the home's objects) lay it out
// as WriteConfigTree does.
namespace ConfigLayout {
// An array element after the first moves to a new line indented by `indent` when the line,
// with it, passes 100 columns and the move gains more than 50 (a negative indent: never).
constexpr bool WrapsBefore(int columnWithPiece, int indent) {
    return columnWithPiece > 100 && indent >= 0 && columnWithPiece - indent > 50;
}
// An array of at least this many elements ends with "//<count>".
constexpr std::size_t kCountedFrom = 10;
constexpr bool IsCounted(std::size_t elements) { return elements >= kCountedFrom; }
}  // namespace ConfigLayout

// The sink over a Pyx::File. A failed write (a FileEx from the file) makes this and every
// later Write fail, so a writer that ignores one failure cannot leave a hole unnoticed.
class FileWriter : public ConfigData::Writer {
public:
    explicit FileWriter(File& file) : file_(file) {}
    std::size_t Write(const void* data, std::size_t size, std::size_t count) override;
    int GetEncoding() const override { return file_.GetEncoding(); }
    bool Failed() const { return failed_; }

private:
    File& file_;
    bool failed_ = false;
};

// Writes the children of `node` at indentation level 0. False at the first piece that fails.
bool WriteConfigTree(const ConfigData& node, ConfigData::Writer& sink);
// The same at indentation level `level`, as the children of a section that deep.
bool WriteConfigChildren(const ConfigData& node, ConfigData::Writer& sink, int level);

// The first node below `node` (children, depth first) that has no written form, or null.
// `where` (when given) receives its place as names joined by '/', "[index]" for a node
// without name.
const ConfigData* FindUnwritable(const ConfigData& node, std::u16string* where = nullptr);

// The text of a configuration file's bytes: UTF-16LE after FF FE (a stray last byte becomes
// U+FFFD), else UTF-8, where every byte that is not part of a valid UTF-8 sequence becomes
// the lone code unit U+DC00 + byte. EncodeConfigUtf8 turns such code units back into their
// bytes, so text that other programs wrote in another encoding survives a read and a save.
std::u16string DecodeConfigBytes(std::string_view bytes);
// The UTF-8 part of DecodeConfigBytes for text read in pieces: decodes the `n` bytes at `b`
// into `out` (room for `n` units), and returns the bytes used and in `*units` the units
// written. Unless `last`, it stops before a sequence that bytes still to come may complete,
// so that the pieces of a text give what the whole text gives.
std::size_t DecodeConfigUtf8(const uint8_t* b, std::size_t n, bool last, char16_t* out, std::size_t* units);
std::string EncodeConfigUtf8(std::u16string_view text);

// A text as the file holds it: bare, in double quotes, or escaped in double quotes.
std::u16string QuoteConfigText(std::u16string_view text);
// Whether QuoteConfigText leaves the text bare (as it is).
bool IsBareConfigText(std::u16string_view text);

}  // namespace Pyx
