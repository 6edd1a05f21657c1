#include "Pyx/PyxBasis/PyxConfigParser.h"

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Pyx/PyxBasis/PyxConfigBuilder.h"
#include "Pyx/PyxBasis/PyxConfigScanner.h"
#include "Pyx/PyxBasis/PyxConfigWriter.h"
#include "Pyx/PyxBasis/PyxException.h"
#include "Pyx/PyxBasis/PyxFile.h"
#include "Pyx/PyxBasis/PyxFileSystem.h"
#include "Pyx/PyxBasis/PyxFormat.h"
#include "Pyx/PyxBasis/PyxLog.h"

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

std::atomic<uint32_t> saveCounter{0};

LogClient* CoreLog() {
    static LogClient* log = Log::GetClient(u"ConfigParserCore");
    return log;
}

}  // namespace

ConfigParser::~ConfigParser() { delete root_; }

int ConfigParser::Parse(const char16_t* path) {
    fileName_ = PString(path);
    if (!path) return RES_FILE_OPEN_ERROR;
    File file;
    if (file.Open(path, File::kReadDetect) != File::RES_OK) return RES_FILE_OPEN_ERROR;
    TextBuffer text;
    try {
        if (!file.ReadText(text, file.Size())) return RES_FILE_FORMAT_ERROR;
    } catch (const Exception& e) {  // a damaged block file
        CoreLog()->OutputString(LogClient::LevelError, u"ERROR: %s: %s", path, e.GetMessage());
        return RES_FILE_FORMAT_ERROR;
    }
    file.Close();
    return ParseText(text.text);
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

bool ConfigParser::Save(const char16_t* path) {
    if (!root_ || !path) return false;
    std::u16string target = path;
    char16_t suffix[64];
    FormatW(suffix, 64, u".~%d.%u.tmp", static_cast<int>(::getpid()), ++saveCounter);
    std::u16string temp = target + suffix;

    auto fail = [&](const char16_t* why) {
        CoreLog()->OutputString(LogClient::LevelError, u"ERROR: %s: cannot save (%s)", path, why);
        return false;
    };
    File file;
    if (file.Open(temp.c_str(), File::kWritePlain | File::kCreateNew) != File::RES_OK)
        return fail(u"cannot create a temporary file");
    std::string tempOs = file.GetOsPath();

    FileWriter writer(file);
    char16_t version[64];
    int length = FormatW(version, 64, u"version %1.2f\r\n", static_cast<double>(version_));
    std::string head = "\xFF\xFE";
    for (int i = 0; i < length; ++i) {
        head.push_back(static_cast<char>(version[i] & 0xFF));
        head.push_back(static_cast<char>(version[i] >> 8));
    }
    bool ok = length > 0 && writer.Write(head.data(), 1, head.size()) == head.size();
    ok = ok && WriteConfigTree(*root_, writer) && !writer.Failed();
    try {
        ok = ok && file.Flush();
    } catch (const Exception&) {
        ok = false;
    }
    ok = file.Close() == File::RES_OK && ok;
    if (!ok) {
        FileSystem::Get().Unlink(tempOs);
        return fail(u"writing failed");
    }

    std::string targetOs = File::OsPathOf(path);
    struct stat st;
    if (::stat(targetOs.c_str(), &st) == 0) ::chmod(tempOs.c_str(), st.st_mode & 07777);  // keep its rights
    if (FileSystem::Get().Rename(tempOs, targetOs) != 0) {
        FileSystem::Get().Unlink(tempOs);
        return fail(u"cannot replace the file");
    }
    // The rename lasts once the folder is on disk.
    std::size_t slash = targetOs.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : targetOs.substr(0, slash);
    int dir = FileSystem::Get().Open(folder, O_RDONLY | O_DIRECTORY, 0);
    if (dir >= 0) {
        FileSystem::Get().Sync(dir);
        FileSystem::Get().Close(dir);
    }
    return true;
}

}  // namespace Pyx
