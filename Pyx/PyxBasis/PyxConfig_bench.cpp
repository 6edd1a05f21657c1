// Parsing a 1 MB configuration file and building its tree, side by side with libconfig++
// and RapidJSON (DOM) on the same content in their own syntaxes. Every contestant reads its
// file from disk (page cache) in each iteration.
//
// Large blocks stay on the heap for the whole run (no mmap per allocation), so no contestant
// pays fresh page faults in every iteration and the order of the runs does not matter.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <libconfig.h++>
#include <rapidjson/document.h>
#include <sstream>
#include <string>
#include <unistd.h>

#include "Pyx/PyxBasis/PyxConfigParser.h"
#include "Pyx/PyxBasis/PyxText.h"

namespace {

const bool kHeapOnly = [] {
    mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    return true;
}();

struct Files {
    std::string folder, ours, oursWide, libconfig, json;
    std::size_t bytes = 0;
};

void Put(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// About 1 MB of settings: sections with a nested section each, holding texts, ints,
// floats, flags and arrays.
const Files& MakeFiles() {
    static Files* files = [] {
        auto* f = new Files();
        std::string tmpl = "/tmp/velmora-config-bench-XXXXXX";
        if (!mkdtemp(tmpl.data())) std::abort();
        f->folder = tmpl;
        std::string ours = "version 1.00\n", lc, js = "{";
        for (int i = 0; ours.size() < 1000000; ++i) {
            std::string n = std::to_string(i), fl = std::to_string(i % 1000) + ".25";
            std::string name = "Item" + n;
            ours += name + "\n{\n  Name = \"item number " + n + "\";\n  Id = " + n + ";\n  Scale = " + fl +
                    ";\n  Enabled = 1;\n  Tags = alpha, beta, gamma;\n  Rect = 10, 20, 640, 480;\n"
                    "  Render\n  {\n    Quality = high;\n    Gamma = 1.5;\n    Levels = 1, 2, 3, 4, 5, 6, 7, 8;\n  }\n}\n";
            lc += name + " : {\n  Name = \"item number " + n + "\";\n  Id = " + n + ";\n  Scale = " + fl +
                  ";\n  Enabled = 1;\n  Tags = [ \"alpha\", \"beta\", \"gamma\" ];\n  Rect = [ 10, 20, 640, 480 ];\n"
                  "  Render : {\n    Quality = \"high\";\n    Gamma = 1.5;\n    Levels = [ 1, 2, 3, 4, 5, 6, 7, 8 ];\n  };\n};\n";
            js += std::string(i ? "," : "") + "\n\"" + name + "\": {\n  \"Name\": \"item number " + n + "\",\n  \"Id\": " + n +
                  ",\n  \"Scale\": " + fl +
                  ",\n  \"Enabled\": 1,\n  \"Tags\": [\"alpha\", \"beta\", \"gamma\"],\n  \"Rect\": [10, 20, 640, 480],\n"
                  "  \"Render\": {\n    \"Quality\": \"high\",\n    \"Gamma\": 1.5,\n    \"Levels\": [1, 2, 3, 4, 5, 6, 7, 8]\n  }\n}";
        }
        js += "\n}\n";
        f->bytes = ours.size();
        f->ours = f->folder + "/config.txt";
        f->oursWide = f->folder + "/config16.txt";
        f->libconfig = f->folder + "/config.cfg";
        f->json = f->folder + "/config.json";
        Put(f->ours, ours);
        Put(f->libconfig, lc);
        Put(f->json, js);
        Pyx::ConfigParser p;  // the same content as the program saves it (UTF-16)
        if (p.Parse(Pyx::W(f->ours).c_str()) != 0 || !p.Save(Pyx::W(f->oursWide).c_str())) std::abort();
        std::atexit([] {
            const Files& g = MakeFiles();
            for (const std::string* s : {&g.ours, &g.oursWide, &g.libconfig, &g.json}) std::remove(s->c_str());
            ::rmdir(g.folder.c_str());
        });
        return f;
    }();
    return *files;
}

void PyxConfigParser(benchmark::State& state, bool wide) {
    const Files& f = MakeFiles();
    std::u16string path = Pyx::W(wide ? f.oursWide : f.ours);
    for (auto _ : state) {
        Pyx::ConfigParser parser;
        if (parser.Parse(path.c_str()) != 0) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(parser.GetConfig());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes));
}

void BM_PyxConfigParser_Utf8(benchmark::State& state) { PyxConfigParser(state, false); }
void BM_PyxConfigParser_Utf16(benchmark::State& state) { PyxConfigParser(state, true); }

void BM_LibconfigPP(benchmark::State& state) {
    const Files& f = MakeFiles();
    for (auto _ : state) {
        libconfig::Config config;
        try {
            config.readFile(f.libconfig.c_str());
        } catch (const libconfig::ParseException& e) {
            state.SkipWithError(e.getError());
        }
        benchmark::DoNotOptimize(&config.getRoot());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes));
}

void BM_RapidJson(benchmark::State& state) {
    const Files& f = MakeFiles();
    for (auto _ : state) {
        std::ifstream in(f.json, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        std::string text = s.str();
        rapidjson::Document doc;
        doc.Parse(text.c_str(), text.size());
        if (doc.HasParseError()) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(&doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes));
}

}  // namespace

BENCHMARK(BM_PyxConfigParser_Utf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PyxConfigParser_Utf16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibconfigPP)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidJson)->Unit(benchmark::kMillisecond);
