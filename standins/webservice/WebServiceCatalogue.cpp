/*
 * Answers web requests from the files of one folder. Serve passes each request to Answer, which
 * picks a branch by path, checks the names and ids it was given and builds the reply from the file
 * they lead to; asset lists and home sharing have functions of their own. Files are read again for
 * each request, so a change in the folder shows at the next one. The checks matter because the
 * same folder holds the account list. Home sharing also writes to the folder, and lock_ guards the
 * files it stores.
 */
#include "standins/webservice/WebServiceCatalogue.h"

#include "standins/KVRCore/KVRShareCode.h"

#include <algorithm>
#include <cstdint>
#include <cctype>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

namespace velmora::standins {
namespace {

// A home code (ASCII) as 8-bit text.
std::string Ascii(const std::u16string& code) { return std::string(code.begin(), code.end()); }

using velmora::testing::LoopbackReply;
using velmora::testing::LoopbackWebService;
using velmora::testing::RecordedRequest;
namespace fs = std::filesystem;

// An empty file gives an empty string, one that cannot be opened gives nullopt. On Linux a folder
// can be opened too, so a caller that needs a real file has to check its type as well.
std::optional<std::string> Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() + 0 &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// name=value pairs of a query or a URL-encoded body.
std::map<std::string, std::string> Fields(std::string_view text) {
    std::map<std::string, std::string> out;
    // Splitting comes before decoding, so %26 inside a value stays part of it. A name without =
    // gets an empty value, and a repeated name keeps its last one.
    while (!text.empty()) {
        const std::size_t amp = text.find('&');
        const std::string_view pair = text.substr(0, amp);
        const std::size_t eq = pair.find('=');
        out[Unescape(pair.substr(0, eq))] = eq == std::string_view::npos ? "" : Unescape(pair.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        text.remove_prefix(amp + 1);
    }
    return out;
}

std::map<std::string, std::string> Query(const RecordedRequest& r) {
    const std::size_t q = r.target.find('?');
    return q == std::string::npos ? std::map<std::string, std::string>{}
                                  : Fields(std::string_view(r.target).substr(q + 1));
}

bool AllOf(const std::string& s, int (*pred)(int)) {
    // The cast keeps bytes above 127 from reaching the character tests as negative numbers, which
    // they do not accept. With isdigit or isalnum, a text that passes has no dot or slash and
    // cannot lead out of a folder.
    return !s.empty() && s.size() <= 64 &&
           std::all_of(s.begin(), s.end(), [&](char c) { return pred(static_cast<unsigned char>(c)) != 0; });
}

LoopbackReply Text(int status, std::string body, std::string type = "text/xml") {
    return velmora::testing::MakeReply(status, std::move(body), std::move(type));
}

std::string WithBase(std::string text, const std::string& base) {
    for (std::size_t at = text.find("{base}"); at != std::string::npos; at = text.find("{base}", at + base.size()))
        text.replace(at, 6, base);
    return text;
}

// A file's bytes come from a regular file or from a named pipe (a test that holds a file
// back until a moment of its choosing fills one then); a folder is no file.
LoopbackReply PackedFile(const fs::path& file) {
    // Reading a named pipe waits until a writer has opened and closed it. A missing file is
    // answered with status 200 and unpacked text, so the client has to tell it by the content.
    auto bytes = Read(file);
    const fs::file_type type = fs::status(file).type();
    if (!bytes || (type != fs::file_type::regular && type != fs::file_type::fifo))
        return Text(200, "no file", "text/plain");
    return Text(200, LoopbackWebService::Pack(*bytes), "application/octet-stream");
}

}  // namespace

void WebServiceCatalogue::Serve(LoopbackWebService& service) {
    // The handler refers to both objects, so the catalogue must live as long as the service may
    // call it.
    service.SetHandler([this, &service](const RecordedRequest& r) { return Answer(r, service.Url("/")); });
}

bool WebServiceCatalogue::AccountOk(const std::string& loginId, const std::string& password) const {
    std::ifstream in(root_ / "accounts.txt");
    std::string id, word;
    // Words read this way are never empty, so a request without a login or password is refused, as
    // is every account when the file is missing.
    while (in >> id >> word)
        if (id == loginId && word == password) return true;
    return false;
}

LoopbackReply WebServiceCatalogue::Answer(const RecordedRequest& r, const std::string& base) {
    const std::string page = r.path.substr(r.path.rfind('/') + 1);
    if (r.path == "/download_settings_xml.jsp") {
        auto text = Read(root_ / "download_settings.xml");
        return text ? Text(200, WithBase(*text, base)) : Text(404, "");
    }
    if (r.path == "/assets_xml.jsp") return Assets(r, base);
    if (r.path == "/file.jsp") {
        const std::string id = Query(r)["file_id"];
        if (!AllOf(id, &isdigit)) return Text(400, "bad file id", "text/plain");
        return PackedFile(root_ / "files" / id);
    }
    if (r.path.rfind("/files/", 0) == 0) {
        // The path below files/ names a file below download/, never outside it.
        const fs::path relative = fs::path(Unescape(r.path.substr(7))).lexically_normal();
        // Decoding and normalising come first: a/../b becomes b and is allowed, while
        // %2e%2e/accounts.txt becomes ../accounts.txt, still begins with two dots and is refused.
        if (relative.empty() || relative.is_absolute() || *relative.begin() == "..")
            return Text(400, "bad path", "text/plain");
        return PackedFile(root_ / "download" / relative);
    }
    if (r.path.rfind("/updates/", 0) == 0) {
        // Plain names only: nothing outside updates/ is ever served.
        const std::string name = Unescape(r.path.substr(9));
        // The name is already decoded here, so ..%2Fx is judged as ../x. The rule on the first
        // character also shuts out a bare "..".
        bool plain = !name.empty() && name.size() <= 200 && name[0] != '.' &&
                     std::all_of(name.begin(), name.end(), [](char c) {
                         return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
                     });
        if (!plain) return Text(400, "bad name", "text/plain");
        auto bytes = Read(root_ / "updates" / name);
        if (!bytes || !fs::is_regular_file(root_ / "updates" / name)) return Text(404, "", "text/plain");
        return Text(200, *bytes, "application/octet-stream");
    }
    if (r.path == "/launcher/start.html") {
        // The launcher's start page (its query names the channel and language).
        auto page = Read(root_ / "launcher" / "start.html");
        return page ? Text(200, *page, "text/html") : Text(404, "", "text/plain");
    }
    if (r.path == "/home_file.jsp") {
        auto q = Query(r);
        if (!AccountOk(q["loginID"], q["password"])) return Text(403, "refused", "text/plain");
        if (!AllOf(q["home_id"], &isdigit) || q["home_id"].size() > 10) return Text(400, "bad home id", "text/plain");
        auto home = Read(root_ / "homes" / (q["home_id"] + ".home"));
        // A home shared from a program: its code carries the id.
        if (!home) {
            // At most ten digits get here, so stoull cannot overflow. The limit below keeps the
            // cast exact: 4294967303 would otherwise turn into 7 and find another home.
            const uint64_t id = std::stoull(q["home_id"]);
            // Keeps the read from meeting an update that is still writing the file.
            Pyx::MutexLock g(lock_);
            if (id <= INT32_MAX)
                home = Read(root_ / "homeshare" / (Ascii(KVRShareCode::MakeHomeCode(static_cast<uint32_t>(id))) + ".home"));
        }
        return home ? Text(200, *home, "application/octet-stream") : Text(404, "no such home", "text/plain");
    }
    if (r.path == "/homeshare_xml.jsp") return HomeShare(r);
    return Text(404, "<html><body>" + page + " not found</body></html>", "text/html");
}

LoopbackReply WebServiceCatalogue::Assets(const RecordedRequest& r, const std::string& base) {
    auto fields = Fields(r.body);
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Assets>\n";
    for (const auto& [field, folder] :
         {std::pair{"component_ids", "component"}, std::pair{"material_ids", "material"}}) {
        // A field that was not sent reads as empty and yields no ids. For 12,999,7 without a
        // 999.xml the reply holds 12, then 7. Components come before materials whatever the order
        // in the form.
        std::stringstream ids(fields[field]);
        std::string id;
        while (std::getline(ids, id, ',')) {
            if (!AllOf(id, &isdigit)) continue;
            if (auto group = Read(root_ / "assets" / folder / (id + ".xml"))) out += WithBase(*group, base);
        }
    }
    return Text(200, out + "</Assets>\n");
}

LoopbackReply WebServiceCatalogue::HomeShare(const RecordedRequest& r) {
    auto q = Query(r);
    auto result = [](const std::string& text, const std::string& code) {
        std::string body = "<HomeShare><Result>" + text + "</Result>";
        if (!code.empty()) body += "<HomeCode>" + code + "</HomeCode>";
        return Text(200, body + "</HomeShare>");
    };
    if (!AccountOk(q["loginID"], q["password"])) return result("LOGIN_FAILED", "");
    const std::string code = q["home_code"];
    if (!code.empty() && !AllOf(code, &isalnum)) return Text(400, "bad home code", "text/plain");
    const fs::path folder = root_ / "homeshare";
    // Held to the end, so that finding an unused code and writing the file under it are one step
    // and two uploads cannot take the same code.
    Pyx::MutexLock g(lock_);
    if (q["action"] == "check")
        return result(fs::exists(folder / (code + ".home")) ? "SUCCESS" : "HOMESHARE_HOME_CODE_NOT_FOUND", "");
    if (q["action"] != "update") return Text(400, "bad action", "text/plain");
    auto part = std::find_if(r.parts.begin(), r.parts.end(), [](const auto& p) { return p.name == "home_file"; });
    if (part == r.parts.end()) return result("NO_HOME_FILE", "");
    // A code given by the client is used as it is, so a home already stored under it is
    // overwritten.
    std::string stored = code;
    if (stored.empty()) {
        // A new home's code carries its id on the home share (home_file.jsp's home_id),
        // which the shared homes of the catalogue's homes folder never use.
        std::mt19937 random(std::random_device{}());
        // The upper limit matches home_file.jsp, which looks up shared homes for ids up to
        // INT32_MAX.
        std::uniform_int_distribution<uint32_t> ids(1000000, INT32_MAX);
        do {
            stored = Ascii(KVRShareCode::MakeHomeCode(ids(random)));
        } while (fs::exists(folder / (stored + ".home")));
    }
    fs::create_directories(folder);
    // The unnamed stream closes at the end of the statement, so the file is complete before the
    // lock is released.
    std::ofstream(folder / (stored + ".home"), std::ios::binary) << part->content;
    auto preview = std::find_if(r.parts.begin(), r.parts.end(), [](const auto& p) { return p.name == "preview_file"; });
    if (preview != r.parts.end())
        std::ofstream(folder / (stored + ".jpg"), std::ios::binary) << preview->content;
    return result("SUCCESS", stored);
}

}  // namespace velmora::standins
