// Link files come from web pages: any bytes must be read into a link tree or
// refused, with the hand-over file gone afterwards; and any text must be
// tested as a share code without fault, a decoded product code being exactly
// the one its number and key issue.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "standins/KVRCore/KVRShareCode.h"
#include "KVR/core/KVRTask.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "platform/MessageBox.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/PyxCore/PyxEventSystem.h"

namespace {

struct World {
    std::filesystem::path folder;
    KVRCore core;
    velmora::platform::ScriptedMessageBoxes boxes;
    KVRTask* task;
    World() {
        char tmpl[] = "/tmp/kvrlink-fuzz-XXXXXX";
        folder = ::mkdtemp(tmpl);
        Pyx::EventSystem::StaticInit();
        task = new KVRTask;
    }
    ~World() {
        delete task;
        Pyx::EventSystem::StaticShutdown();
        std::filesystem::remove_all(folder);
    }
};

World& TheWorld() {
    static World world;
    return world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    World& w = TheWorld();
    const std::filesystem::path file = w.folder / "TempKVRLink.kvrlink";
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const std::u16string path = Pyx::Utf8ToUtf16(file.string());
    w.task->OpenKVRLinkFile(Pyx::PString(std::u16string_view(path)), true);
    Pyx::EventSystem::GetSingleton()->ProcessQueue();
    w.core.ClearNotifications();
    if (!std::filesystem::is_empty(w.folder)) std::abort();  // neither the file nor a claimed copy stays

    const std::u16string text = Pyx::Utf8ToUtf16(std::string(reinterpret_cast<const char*>(data), size));
    const Pyx::PString code(std::u16string_view(text.data(), text.size()));
    KVRTask::IsHomeShareCode(code);
    int32_t number = 0;
    for (char16_t letter : {u'C', u'M'}) {
        const bool ok = letter == u'C' ? KVRTask::GetComponentProductCode(code, number)
                                       : KVRTask::GetMaterialProductCode(code, number);
        if (!ok) continue;
        const std::u16string normalised = KVRShareCode::Normalise(text);
        const std::u16string twelve = normalised.substr(1);
        const int key = static_cast<int>(std::u16string_view(u"HTKWAMRXDFNPCEJY").find(twelve[0])) << 4 |
                        static_cast<int>(std::u16string_view(u"HTKWAMRXDFNPCEJY").find(twelve[1]));
        if (KVRShareCode::MakeProductCode(letter, number, static_cast<uint8_t>(key)) != normalised) std::abort();
    }
    return 0;
}
