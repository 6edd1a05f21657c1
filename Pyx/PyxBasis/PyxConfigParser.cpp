#include "Pyx/PyxBasis/PyxConfigParser.h"

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <bit>
#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "Pyx/PyxBasis/PyxAtomicFile.h"
#include "Pyx/PyxBasis/PyxConfigBuilder.h"
#include "Pyx/PyxBasis/PyxConfigScanner.h"
#include "Pyx/PyxBasis/PyxConfigWriter.h"
#include "Pyx/PyxBasis/PyxException.h"
#include "Pyx/PyxBasis/PyxFile.h"
#include "Pyx/PyxBasis/PyxFormat.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxText.h"

namespace Pyx {

const ConfigParser::ResultText ConfigParser::results[] = {
    {u"RES_UNKNOWN", u"Unknown error"},
    {u"RES_FILE_OPEN_ERROR", u"Unable to open file"},
    {u"RES_FILE_FORMAT_ERROR", u"Unexpected file format"},
    {u"RES_FILE_VERSION_ERROR", u"Incompatible file version"},
    {u"RES_INVALID_PARAMETER", u"Invalid parameter"},
    {nullptr, nullptr},
};

namespace {

LogClient* CoreLog() {
    static LogClient* log = Log::GetClient(u"ConfigParserCore");
    return log;
}

// The text of an open file, read a piece at a time for the scanner (UTF-16LE after FF FE,
// else UTF-8, decoded as DecodeConfigBytes does; with `byContent`, as ConfigParser::TextFormOf
// tells from the file's first bytes): the file's bytes are never held whole.
class FileText final : public ConfigTextSource {
public:
    FileText(File& file, bool byContent) : file_(file) {
        uint8_t head[ConfigParser::kTextFormHead];
        const std::size_t got = file_.Read(head, byContent ? sizeof head : 2);
        ConfigParser::TextForm form;
        if (byContent)
            form = ConfigParser::TextFormOf(std::string_view(reinterpret_cast<const char*>(head), got));
        else if (got == 2 && head[0] == 0xFF && head[1] == 0xFE)
            form = {true, 2};
        wide_ = form.wide;
        markBytes_ = form.markBytes;
        atEnd_ = got < (byContent ? sizeof head : 2);
        // What was read after the mark is text still to come.
        bytes_.reset(new uint8_t[wide_ ? sizeof head : kPiece]);
        std::copy(head + std::min(form.markBytes, got), head + got, bytes_.get());
        held_ = got - std::min(form.markBytes, got);
    }
    bool Wide() const { return wide_; }
    std::size_t MarkBytes() const { return markBytes_; }

    std::size_t Read(char16_t* to, std::size_t room) override {
        return wide_ ? ReadWide(to, room) : ReadUtf8(to, room);
    }

private:
    static constexpr std::size_t kPiece = std::size_t{1} << 16;

    // UTF-16LE on this little-endian machine: the bytes are the text.
    std::size_t ReadWide(char16_t* to, std::size_t room) {
        static_assert(std::endian::native == std::endian::little);
        const std::size_t want = 2 * room;
        auto* out = reinterpret_cast<uint8_t*>(to);
        std::size_t got = 0;
        if (held_ != 0) {  // the bytes read with the mark come first
            got = std::min(held_, want);
            std::copy(bytes_.get(), bytes_.get() + got, out);
            std::copy(bytes_.get() + got, bytes_.get() + held_, bytes_.get());
            held_ -= got;
        }
        if (!atEnd_ && got < want) {
            const std::size_t read = file_.Read(out + got, want - got);
            if (read < want - got) atEnd_ = true;  // Read stops short only at the end of the file
            got += read;
        }
        if (got % 2) {  // a stray last byte is not dropped silently
            to[got / 2] = 0xFFFD;
            return got / 2 + 1;
        }
        return got / 2;
    }

    std::size_t ReadUtf8(char16_t* to, std::size_t room) {
        for (;;) {
            const std::size_t want = std::min(room, kPiece);
            if (!atEnd_ && held_ < want) {
                const std::size_t got = file_.Read(bytes_.get() + held_, want - held_);
                if (got < want - held_) atEnd_ = true;
                held_ += got;
            }
            if (held_ == 0) return 0;
            const std::size_t take = std::min(held_, want);
            std::size_t units = 0;
            const std::size_t used = DecodeConfigUtf8(bytes_.get(), take, atEnd_ && take == held_, to, &units);
            std::copy(bytes_.get() + used, bytes_.get() + held_, bytes_.get());
            held_ -= used;
            if (units != 0) return units;
        }
    }

    File& file_;
    bool wide_ = false;
    std::size_t markBytes_ = 0;
    bool atEnd_ = false;
    std::unique_ptr<uint8_t[]> bytes_;  // bytes read and not yet decoded (or, UTF-16, not yet given)
    std::size_t held_ = 0;
};

}  // namespace

ConfigParser::~ConfigParser() { delete root_; }

ConfigParser::TextForm ConfigParser::TextFormOf(std::string_view head) {
    if (head.substr(0, 2) == "\xFF\xFE") return {true, 2};
    if (head.substr(0, 3) == "\xEF\xBB\xBF") return {false, 3};
    // Without a mark: UTF-16LE text of a configuration file begins with ASCII (its version
    // line, or spaces, line ends, comments before it), whose every second byte is zero;
    // UTF-8 text holds no zero byte.
    std::size_t odd = 0, even = 0;
    for (std::size_t i = 0; i + 1 < head.size(); i += 2) {
        even += head[i] == 0;
        odd += head[i + 1] == 0;
    }
    return {odd != 0 && odd >= even, 0};
}

const char16_t* ConfigParser::RefusalText(Refusal refusal) {
    switch (refusal) {
    case Refusal::None: break;
    case Refusal::FileSize: return u"the file is too large";
    case Refusal::Entries: return u"more entries than a file may hold";
    case Refusal::Nesting: return u"sections nested deeper than a file may";
    case Refusal::Memory: return u"its entries take more memory than a file of its size may";
    case Refusal::Texts: return u"more different texts than a file may";
    case Refusal::ValueSize: return u"a value larger than a file may hold";
    }
    return u"";
}

int ConfigParser::Parse(const char16_t* path) {
    fileName_ = PString(path);
    refusal_ = Refusal::None;
    if (!path) return RES_FILE_OPEN_ERROR;
    try {
        File file;
        if (file.Open(path, File::kReadDetect) != File::RES_OK) return RES_FILE_OPEN_ERROR;
        int64_t size = file.Size();
        if (size > static_cast<int64_t>(maxFileBytes_)) {
            CoreLog()->OutputString(LogClient::LevelError, u"ERROR: %s: %s (%I64d bytes, at most %I64d)", path,
                                    RefusalText(Refusal::FileSize), static_cast<long long>(size), static_cast<long long>(maxFileBytes_));
            refusal_ = Refusal::FileSize;
            return RES_FILE_FORMAT_ERROR;
        }
        FileText text(file, encodingByContent_);
        // A file of nothing but its byte-order mark, or of nothing, holds no text.
        if (size <= static_cast<int64_t>(text.MarkBytes())) return RES_FILE_FORMAT_ERROR;
        return ParseText(text, static_cast<std::size_t>(size), text.Wide());
    } catch (const Exception& e) {  // a damaged block file
        CoreLog()->OutputString(LogClient::LevelError, u"ERROR: %s: %s", path, e.GetMessage());
        delete root_;  // what was read before the damage is not kept
        root_ = new ConfigData(fileName_);
    } catch (const std::bad_alloc&) {
        CoreLog()->OutputString(LogClient::LevelError, u"ERROR: %s: not enough memory to read the file", path);
        delete root_;
        root_ = new ConfigData(fileName_);
    }
    return RES_FILE_FORMAT_ERROR;
}

int ConfigParser::Parse(const PString& database, const char16_t* path) {
    if (database.IsNull() || !path || !File::IsMounted(database)) return Parse(path);
    std::u16string inside(database.View());
    inside += u':';
    inside += path;
    return Parse(inside.c_str());
}

int ConfigParser::ParseText(ConfigTextSource& text, std::size_t fileBytes, bool wide) {
    delete root_;
    root_ = new ConfigData(fileName_);
    accountedBytes_ = 0;
    std::u16string name(fileName_.View());
    ConfigParserCore core(text, name);
    // A binary value's byte is two hex digits: one byte each in UTF-8, two in UTF-16.
    ConfigParserBuilder builder(root_, &version_, name, wide ? fileBytes / 4 : fileBytes / 2);
    core.SetBeforeMove([&builder] { builder.KeepTokenTexts(); });
    std::size_t maxBytes = 0;
    if (limits_.memoryPerFileByte != 0)
        maxBytes = limits_.memoryPerFileByte * fileBytes + limits_.memoryAllowance;
    builder.SetLimits(limits_.maxEntries, limits_.maxDepth, maxBytes, limits_.maxTexts, limits_.maxValueBytes);
    if (sink_) builder.SetSectionSink(sinkName_, sink_);
    int last = RunConfigGrammar(core, builder);
    accountedBytes_ = builder.AccountedBytes();
    refusal_ = builder.refusal;
    if (refusal_ != Refusal::None) {
        // What was built so far goes: the file is refused as a whole.
        delete root_;
        root_ = new ConfigData(fileName_);
    }
    return !builder.error && last == 0 ? RES_OK : RES_FILE_FORMAT_ERROR;
}

ConfigData& ConfigParser::NewConfig(const PString& name) {
    delete root_;
    fileName_ = name;
    root_ = new ConfigData(name);
    return *root_;
}

namespace {

// The sink of a save (UTF-16LE): the text is appended to the atomic file, which writes it in
// pieces of about 1 MiB, so a large tree never needs its whole text in memory. After a failed
// write it takes nothing more.
class FileSink : public ConfigData::Writer {
public:
    explicit FileSink(AtomicFile& file) : file_(file) {}
    std::size_t Write(const void* data, std::size_t size, std::size_t count) override {
        return file_.Append(data, size * count) ? count : 0;
    }
    int GetEncoding() const override { return File::kEncodingUtf16; }

private:
    AtomicFile& file_;
};

}  // namespace

bool ConfigParser::Save(const char16_t* path) {
    if (!root_ || !path) return false;
    auto fail = [&](const std::u16string& why) {
        CoreLog()->OutputString(LogClient::LevelError, u"ERROR: %s: cannot save (%s)", path, why.c_str());
        return false;
    };
    std::u16string where;
    if (const ConfigData* bad = FindUnwritable(*root_, &where)) {
        const char16_t* what = bad->GetKind() == ConfigData::KindBinary ? u"a binary value" : u"an array without elements";
        return fail(std::u16string(what) + u" without a name has no written form, at " + where);
    }

    char16_t version[64];
    int length = FormatW(version, 64, u"version %1.2f\r\n", static_cast<double>(version_));
    if (length <= 0) return fail(u"bad version number");
    std::string head = "\xFF\xFE";
    for (int i = 0; i < length; ++i) {
        head.push_back(static_cast<char>(version[i] & 0xFF));
        head.push_back(static_cast<char>(version[i] >> 8));
    }
    AtomicFile file(File::OsPathOf(path));
    bool ok = file.IsOpen() && file.Append(head).ok;
    bool treeWritten = true;
    if (ok) {
        FileSink body(file);
        treeWritten = WriteConfigTree(*root_, body) || !file.Written().ok;
        ok = treeWritten && file.Flush().ok;
    }
    if (file.IsOpen() && !ok) {
        const int error = file.Written().code;  // why the file took less, for the user
        file.Discard();
        if (!treeWritten) return fail(u"the tree cannot be written");
        return fail(error ? u"writing failed: " + Utf8ToUtf16(std::strerror(error)) : u"writing failed");
    }
    if (!ok || !file.Commit()) return fail(Utf8ToUtf16(file.Error()));
    return true;
}

}  // namespace Pyx
