// Test helpers for the configuration units: a canonical dump of a tree (two trees are equal
// when their dumps are), a capture of log lines, and wide paths.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "Pyx/PyxBasis/PyxConfigData.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxText.h"

namespace Pyx::testing {

// name (or ~ without name), the value after '=' as kind:value, children in braces.
inline std::string DumpTree(const ConfigData& node) {
    std::string out = node.GetName().IsNull() ? "~" : "'" + N(node.GetName().View()) + "'";
    auto text = [](const PString& s) { return s.IsNull() ? std::string("null") : "'" + N(s.View()) + "'"; };
    switch (node.GetKind()) {
    case ConfigData::KindNone: break;
    case ConfigData::KindInt: out += "=i:" + std::to_string(static_cast<int>(node)); break;
    case ConfigData::KindFloat: out += "=f:" + N(FloatToText(static_cast<float>(node))); break;
    case ConfigData::KindString: out += "=s:" + text(static_cast<const PString&>(node)); break;
    case ConfigData::KindBinary: {
        out += "=b:";
        static const char kHex[] = "0123456789ABCDEF";
        for (int i = 0; i < node.GetArrayCount(); ++i) {
            out.push_back(kHex[node.GetBinary()[i] >> 4]);
            out.push_back(kHex[node.GetBinary()[i] & 15]);
        }
        break;
    }
    case ConfigData::KindIntArray:
        out += "=ia:";
        for (int i = 0; i < node.GetArrayCount(); ++i) out += (i ? "," : "") + std::to_string(node.GetIntArray()[i]);
        break;
    case ConfigData::KindFloatArray:
        out += "=fa:";
        for (int i = 0; i < node.GetArrayCount(); ++i) out += (i ? "," : "") + N(FloatToText(node.GetFloatArray()[i]));
        break;
    case ConfigData::KindStringArray:
        out += "=sa:";
        for (int i = 0; i < node.GetArrayCount(); ++i) out += (i ? "," : "") + text(node.GetPStringArray()[i]);
        break;
    }
    if (node.HasChildren()) {
        out += "{";
        for (int i = 0; i < node.GetChildCount(); ++i) out += (i ? " " : "") + DumpTree(node[i]);
        out += "}";
    }
    return out;
}

// The children of a node, without the node's own name (a parsed root is named after its file).
inline std::string DumpChildren(const ConfigData& node) {
    std::string out;
    for (int i = 0; i < node.GetChildCount(); ++i) out += (i ? " " : "") + DumpTree(node[i]);
    return out;
}

// Collects every log line (as UTF-8) while it lives; lets every level through.
class LogCapture {
public:
    LogCapture() {
        for (const char16_t* channel : {u"ConfigData", u"ConfigGrammer", u"ConfigParserCore", u"File"}) {
            LogClient* c = Log::GetClient(channel);
            saved_.push_back({c, c->GetThreshold()});
            c->SetThreshold(LogClient::LevelProgress);
        }
        Log::SetConsole([this](std::u16string_view line) { lines.push_back(N(line)); });
    }
    ~LogCapture() {
        Log::SetConsole(nullptr);
        for (auto& s : saved_) s.first->SetThreshold(s.second);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    int Count(const std::string& part) const {
        int n = 0;
        for (const std::string& l : lines) n += l.find(part) != std::string::npos;
        return n;
    }
    std::string All() const {
        std::string all;
        for (const std::string& l : lines) all += l;
        return all;
    }

    std::vector<std::string> lines;

private:
    std::vector<std::pair<LogClient*, int>> saved_;
};

inline std::u16string WPath(const std::filesystem::path& p) { return W(p.string()); }

}  // namespace Pyx::testing
