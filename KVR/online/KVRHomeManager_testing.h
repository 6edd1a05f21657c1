// Test support for the home manager (tests and benchmarks only): a home model with a
// world, undo manager and core, a host that records what the manager asks of it, and a
// file system that fails a chosen call.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "KVR/online/KVRHomeManager.h"
#include "KVR/online/KVRHomeManagerHost.h"
#include "Pyx/PyxBasis/PyxConfigData.h"
#include "Pyx/PyxBasis/PyxFileSystem.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "Pyx/PyxBasis/PyxOS.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/PyxGfx/PyxRenderKernel.h"
#include "standins/KVRCore/KVRUndoManager.h"
#include "standins/KVRCore/KVRWorldManager.h"
#include "standins/PyxCore/PyxEvent_testing.h"

namespace kvr::online::testing {

inline Pyx::PString P(const std::filesystem::path& path) {
    return Pyx::PString(std::u16string_view(Pyx::Utf8ToUtf16(path.string())));
}
inline Pyx::PString P(const std::string& text) { return Pyx::PString(std::u16string_view(Pyx::Utf8ToUtf16(text))); }
inline Pyx::PString P(const char* text) { return P(std::string(text)); }

class RecordingHost : public KVRHomeManagerHost {
public:
    explicit RecordingHost(std::filesystem::path homes) : homes_(std::move(homes)) {}
    bool AllowHomeMerge() override { return allowMerge; }
    Pyx::PString GetHomesFolder() override { return P(homes_.string() + "/"); }
    Pyx::PString GetString(uint32_t id) override { return Pyx::PString(id == 173 ? u"Velmora" : u""); }
    void SetTitle(const Pyx::PString& text) override { title = std::u16string(text.View()); }
    void SetCursor(int32_t cursor) override { cursors.push_back(cursor); }
    void ResetInput() override { ++inputResets; }
    KVRTransportJob* StartMissingAssetsDownload(const Pyx::PString&, const std::vector<AssetInfo>& assets,
                                                const KVRInfoDynamicArray<KVRFileInfo>&) override {
        requestedAssets = assets;
        ++downloadsStarted;
        return canDownload ? job() : nullptr;
    }
    void CancelMissingAssetsDownload(KVRTransportJob*) override { ++cancels; }
    void DeleteMissingAssetsJob(KVRTransportJob* j) override { deleted.push_back(j); }
    Pyx::PString GetHomeShareFolder() override { return P(homes_.string() + "/shared/"); }
    int32_t GetLoginID() override { return loginId; }
    Pyx::PString GetLoginPassword() override { return P(password); }
    Pyx::PString GetDataURL() override { return P(dataUrl); }

    // A job the host stands in for; only its address is used.
    KVRTransportJob* job() { return reinterpret_cast<KVRTransportJob*>(&jobStorage_); }

    bool allowMerge = false;
    bool canDownload = true;
    std::u16string title;
    std::vector<int32_t> cursors;
    int inputResets = 0;
    std::vector<AssetInfo> requestedAssets;
    int downloadsStarted = 0;
    int cancels = 0;
    std::vector<KVRTransportJob*> deleted;
    int32_t loginId = -1;
    std::string password;
    std::string dataUrl;

private:
    std::filesystem::path homes_;
    int jobStorage_ = 0;
};

// The home model around the manager: core, world (with its site and home) and undo manager,
// and the render kernel whose display the home's share thumbnail is taken from, on an event
// system of its own.
struct HomeModel {
    HomeModel() {
        os.GetOptions().ProcessRaw(u"-windowed -width=320 -height=240");
        kernel.Init(&os, nullptr);
        core.SetRenderKernel(&kernel);
        core.SetWorldManager(&world);
        core.SetUndoManager(&undo);
    }
    KVRHome& home() { return *world.GetHome(); }

    Pyx::testing::FreshEventSystem events;
    Pyx::OS os;
    Pyx::RenderKernel kernel{nullptr, 8.0f, true};
    KVRCore core;
    KVRWorldManager world;
    KVRUndoManager undo;
};

// A home model and its manager for one home file: the host keeps its files in the file's
// folder (the tools that make and load homes for the whole-process benchmark).
struct ManagedHomeFile {
    explicit ManagedHomeFile(const std::filesystem::path& file)
        : path(std::filesystem::absolute(file)), host(path.parent_path()), manager(&host) {}
    std::filesystem::path path;
    HomeModel model;
    RecordingHost host;
    KVRHomeManager manager;
};

// Fills a home with `count` objects of `dataBytes` saved bytes each and some home data.
inline void FillHome(KVRHome& home, int count, std::size_t dataBytes, int seed) {
    home.NewHome();
    for (int i = 0; i < count; ++i) {
        KVRHomeObject object;
        std::string digits = std::to_string(i);
        object.id = u"Obj-" + std::u16string(digits.begin(), digits.end());
        object.assetId = 1000 + i;
        object.position[0] = 0.5f * static_cast<float>(i + seed);
        object.position[1] = -2.25f;
        object.position[2] = static_cast<float>(seed);
        std::string data(dataBytes, '\0');
        for (std::size_t k = 0; k < dataBytes; ++k)
            data[k] = static_cast<char>((k * 31 + static_cast<std::size_t>(i) + static_cast<std::size_t>(seed)) & 0xFF);
        object.data = Pyx::Bytes(data);
        home.GetObjects().push_back(std::move(object));
    }
    KVRHomeData info;
    info.texts[KVRHomeData::kDescription] = Pyx::PString(seed % 2 ? u"Villa \"by the sea\"; 2 rooms" : u"Cottage");
    info.texts[KVRHomeData::kHomeCode] = Pyx::PString(u"H-42");
    info.bytes[0] = static_cast<uint8_t>(seed);
    info.bytes[5] = 255;
    home.SetHomeInfo(info);
    home.CaptureCameraSnapshot(u"Front door");
}

// Fails the `failAt`-th call (from 1) of one kind; counts the calls of that kind.
class FailingFileSystem : public Pyx::FileSystem {
public:
    enum Kind { FailWrite, FailSync, FailRename };
    FailingFileSystem(Kind kind, int failAt) : kind_(kind), failAt_(failAt) {}
    int64_t WriteAt(int fd, const void* buffer, std::size_t count, int64_t offset) override {
        if (Hit(FailWrite)) {
            errno = ENOSPC;
            return -1;
        }
        return FileSystem::WriteAt(fd, buffer, count, offset);
    }
    int Sync(int fd) override {
        if (Hit(FailSync)) {
            errno = EIO;
            return -1;
        }
        return FileSystem::Sync(fd);
    }
    int Rename(const std::string& from, const std::string& to) override {
        if (Hit(FailRename)) {
            errno = EACCES;
            return -1;
        }
        return FileSystem::Rename(from, to);
    }
    bool Failed() const { return failed_; }
    int Calls() const { return calls_; }

private:
    bool Hit(Kind kind) {
        if (kind != kind_)
            return false;
        if (++calls_ != failAt_)
            return false;
        failed_ = true;
        return true;
    }
    Kind kind_;
    int failAt_;
    int calls_ = 0;
    bool failed_ = false;
};

}  // namespace kvr::online::testing
