#include "Pyx/PyxBasis/PyxConfigParser.h"

#include <cerrno>
#include <cstring>
#include <atomic>
#include <bit>
#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Pyx/PyxBasis/PyxAtomicFile.h"
#include "Pyx/PyxBasis/PyxConfigBuilder.h"
#include "Pyx/PyxBasis/PyxConfigScanner.h"
#include "Pyx/PyxBasis/PyxConfigWriter.h"
#include "Pyx/PyxBasis/PyxException.h"
#include "Pyx/PyxBasis/PyxFile.h"
#include "Pyx/PyxBasis/PyxFileSystem.h"
#include "Pyx/PyxBasis/PyxFormat.h"
#include "Pyx/PyxBasis/PyxLargePages.h"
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

// Memory for a file's bytes. A large file's are in large pages (PyxLargePages.h), put in
// place before the read: read into them, it takes no page fault per 4 KiB page and few
// address-translation misses while it is scanned. A file smaller than one large page gains
// nothing from a mapping of its own, whose pages would be new each time: its bytes come from
// the heap, whose memory a process that reads files again already has.
class FileBytes {
public:
    explicit FileBytes(std::size_t size) {
        const std::size_t used = size + 2;
        if (used < LargePages::kLargePage) {
            heap_.reset(new char[used]);
            data_ = heap_.get();
            return;
        }
        pages_ = LargePages(used);
        data_ = pages_.Data();
#ifdef MADV_POPULATE_WRITE
        if (::madvise(data_, used, MADV_POPULATE_WRITE) == 0) return;
#endif
        for (std::size_t i = 0; i < used; i += 4096) data_[i] = 0;
    }
    char* Data() { return data_; }

private:
    std::unique_ptr<char[]> heap_;
    LargePages pages_;
    char* data_ = nullptr;
};

}  // namespace

ConfigParser::~ConfigParser() { delete root_; }

int ConfigParser::Parse(const char16_t* path) {
    fileName_ = PString(path);
    refusedByLimits_ = false;
    if (!path) return RES_FILE_OPEN_ERROR;
    try {
        File file;
        if (file.Open(path, File::kReadDetect) != File::RES_OK) return RES_FILE_OPEN_ERROR;
        int64_t size = file.Size();
        if (size > static_cast<int64_t>(maxFileBytes_)) {
            CoreLog()->OutputString(LogClient::LevelError, u"ERROR: %s: the file is too large (%I64d bytes, at most %I64d)",
                                    path, static_cast<long long>(size), static_cast<long long>(maxFileBytes_));
            refusedByLimits_ = true;
            return RES_FILE_FORMAT_ERROR;
        }
        std::u16string text;
        std::size_t got;
        {
            FileBytes buffer(static_cast<std::size_t>(size));
            got = file.Read(buffer.Data(), static_cast<std::size_t>(size));
            file.Close();
            const std::string_view bytes(buffer.Data(), got);
            if (got >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xFE) {
                // UTF-16LE on this little-endian machine: the text is the bytes after the
                // mark, read in place (the same text DecodeConfigBytes gives).
                static_assert(std::endian::native == std::endian::little);
                const std::size_t units = (got - 2 + 1) / 2;
                if (units == 0) return RES_FILE_FORMAT_ERROR;
                char16_t* wide = reinterpret_cast<char16_t*>(buffer.Data() + 2);
                if ((got - 2) % 2) wide[units - 1] = 0xFFFD;  // a stray last byte is not dropped silently
                return ParseText(std::u16string_view(wide, units), got);
            }
            text = DecodeConfigBytes(bytes);
        }  // the file's bytes go before the parse: their text is all it needs
        if (text.empty()) return RES_FILE_FORMAT_ERROR;
        return ParseText(text, got);
    } catch (const Exception& e) {  // a damaged block file
        CoreLog()->OutputString(LogClient::LevelError, u"ERROR: %s: %s", path, e.GetMessage());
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

int ConfigParser::ParseText(std::u16string_view text, std::size_t fileBytes) {
    delete root_;
    root_ = new ConfigData(fileName_);
    accountedBytes_ = 0;
    std::u16string name(fileName_.View());
    ConfigParserCore core(text, name);
    ConfigParserBuilder builder(root_, &version_, name, text.size() / 2);
    std::size_t maxBytes = 0;
    if (limits_.memoryPerFileByte != 0)
        maxBytes = limits_.memoryPerFileByte * fileBytes + limits_.memoryAllowance;
    builder.SetLimits(limits_.maxEntries, limits_.maxDepth, maxBytes, limits_.maxTexts, limits_.maxValueBytes);
    builder.SetReleasableInput(text);  // the text is the parse's own and read by nothing after it
    int last = RunConfigGrammar(core, builder);
    accountedBytes_ = builder.AccountedBytes();
    refusedByLimits_ = builder.limitReached;
    if (builder.limitReached) {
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

// The sink of a save (UTF-16LE): the text goes to the file in pieces of about 1 MiB
// through the file-system seam, so a large tree never needs its whole text in memory.
// After a failed write it takes nothing more.
class FileSink : public ConfigData::Writer {
public:
    FileSink(int fd, int64_t offset) : fd_(fd), offset_(offset) { buffer_.reserve(kPiece + 4096); }
    std::size_t Write(const void* data, std::size_t size, std::size_t count) override {
        if (failed_) return 0;
        buffer_.append(static_cast<const char*>(data), size * count);
        if (buffer_.size() >= kPiece && !Flush()) return 0;
        return count;
    }
    int GetEncoding() const override { return kEncodingUtf16; }
    // Writes what is buffered; false when the file took less.
    bool Flush() {
        if (failed_) return false;
        if (buffer_.empty()) return true;
        if (FileSystem::Get().WriteAt(fd_, buffer_.data(), buffer_.size(), offset_) != static_cast<int64_t>(buffer_.size())) {
            failed_ = true;
            return false;
        }
        offset_ += static_cast<int64_t>(buffer_.size());
        buffer_.clear();
        return true;
    }
    bool Failed() const { return failed_; }
    static constexpr int kEncodingUtf16 = 2;

private:
    static constexpr std::size_t kPiece = 1u << 20;
    int fd_;
    int64_t offset_;
    std::string buffer_;
    bool failed_ = false;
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
    FileSystem& fs = FileSystem::Get();
    errno = 0;
    bool ok = file.IsOpen() &&
              fs.WriteAt(file.Handle(), head.data(), head.size(), 0) == static_cast<int64_t>(head.size());
    bool treeWritten = true;
    if (ok) {
        FileSink body(file.Handle(), static_cast<int64_t>(head.size()));
        treeWritten = WriteConfigTree(*root_, body) || body.Failed();
        ok = treeWritten && body.Flush();
    }
    if (file.IsOpen() && !ok) {
        const int error = errno;  // why the file took less, for the user
        file.Discard();
        if (!treeWritten) return fail(u"the tree cannot be written");
        return fail(error ? u"writing failed: " + Utf8ToUtf16(std::strerror(error)) : u"writing failed");
    }
    if (!ok || !file.Commit()) return fail(Utf8ToUtf16(file.Error()));
    return true;
}

}  // namespace Pyx
