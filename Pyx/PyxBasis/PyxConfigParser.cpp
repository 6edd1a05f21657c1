#include "Pyx/PyxBasis/PyxConfigParser.h"

#include <atomic>
#include <fcntl.h>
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

}  // namespace

ConfigParser::~ConfigParser() { delete root_; }

int ConfigParser::Parse(const char16_t* path) {
    fileName_ = PString(path);
    if (!path) return RES_FILE_OPEN_ERROR;
    try {
        File file;
        if (file.Open(path, File::kReadDetect) != File::RES_OK) return RES_FILE_OPEN_ERROR;
        int64_t size = file.Size();
        if (size > static_cast<int64_t>(kMaxFileBytes)) {
            CoreLog()->OutputString(LogClient::LevelError, u"ERROR: %s: the file is too large (%I64d bytes, at most %u)",
                                    path, static_cast<long long>(size), static_cast<unsigned>(kMaxFileBytes));
            return RES_FILE_FORMAT_ERROR;
        }
        std::string bytes(static_cast<std::size_t>(size), '\0');
        bytes.resize(file.Read(bytes.data(), bytes.size()));
        file.Close();
        std::u16string text = DecodeConfigBytes(bytes);
        if (text.empty()) return RES_FILE_FORMAT_ERROR;
        return ParseText(text);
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

int ConfigParser::ParseText(std::u16string_view text) {
    delete root_;
    root_ = new ConfigData(fileName_);
    std::u16string name(fileName_.View());
    ConfigParserCore core(text, name);
    ConfigParserBuilder builder(root_, &version_, name);
    int last = RunConfigGrammar(core, builder);
    return !builder.error && last == 0 ? RES_OK : RES_FILE_FORMAT_ERROR;
}

ConfigData& ConfigParser::NewConfig(const PString& name) {
    delete root_;
    fileName_ = name;
    root_ = new ConfigData(name);
    return *root_;
}

namespace {

// The sink that collects the text of a save (UTF-16LE).
class TextSink : public ConfigData::Writer {
public:
    std::size_t Write(const void* data, std::size_t size, std::size_t count) override {
        bytes.append(static_cast<const char*>(data), size * count);
        return count;
    }
    int GetEncoding() const override { return kEncodingUtf16; }
    static constexpr int kEncodingUtf16 = 2;
    std::string bytes;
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
    TextSink body;
    if (!WriteConfigTree(*root_, body)) return fail(u"the tree cannot be written");

    AtomicFile file(File::OsPathOf(path));
    FileSystem& fs = FileSystem::Get();
    bool ok = file.IsOpen() &&
              fs.WriteAt(file.Handle(), head.data(), head.size(), 0) == static_cast<int64_t>(head.size()) &&
              fs.WriteAt(file.Handle(), body.bytes.data(), body.bytes.size(), static_cast<int64_t>(head.size())) ==
                  static_cast<int64_t>(body.bytes.size());
    if (file.IsOpen() && !ok) {
        file.Discard();
        return fail(u"writing failed");
    }
    if (!ok || !file.Commit()) return fail(Utf8ToUtf16(file.Error()));
    return true;
}

}  // namespace Pyx
