// Test support (included by tests only): the program of KVRProgram_testing.h with an
// input manager, the event system, a lock manager and a real asset database whose
// records the core checks and creates components from (a record without files is a
// complete asset). Make starts afresh (ending the previous one first); End is safe to
// call twice.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "KVR/core/KVRInput.h"
#include "KVR/core/KVRProgram_testing.h"
#include "KVR/database/KVRDBConnectionSQLite.h"
#include "KVR/database/KVRDatabaseSchema.h"
#include "KVR/database/KVRLocalQueryGroupSQLite.h"
#include "KVR/database/Sqlite.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "standins/KVRCore/KVRDraggingInterface.h"
#include "standins/KVRCore/KVRInfoCache.h"
#include "standins/KVRCore/KVRUndoManager.h"
#include "standins/KVRCore/KVRVisibilityAndEditingLockManager.h"
#include "standins/PyxCore/PyxEventSystem.h"
#include "testing/TempDir.h"

namespace kvr_testing {

struct CommandsRig {
    std::unique_ptr<Program> program;
    std::unique_ptr<KVRInput> input;
    std::unique_ptr<velmora::testing::TempDir> dir;
    std::unique_ptr<SqliteConnection> db;
    std::unique_ptr<KVRDBConnectionSQLite> connection;
    std::unique_ptr<KVRLocalQueryGroupSQLite> group;
    KVRVisibilityAndEditingLockManager locks;
    KVRUndoManager undo;
    std::unique_ptr<KVRBehaviorCoordinator> behaviors;
    bool made = false;

    void Make() {
        End();
        made = true;
        locks = KVRVisibilityAndEditingLockManager();
        undo = KVRUndoManager();
        program = std::make_unique<Program>();
        input = std::make_unique<KVRInput>(nullptr);
        Pyx::EventSystem::StaticInit();
        ASSERT_TRUE(input->Init(&program->os));
        program->task->input = input.get();
        dir = std::make_unique<velmora::testing::TempDir>();
        const std::string file = (dir->path() / "assets.db").string();
        db = std::make_unique<SqliteConnection>();
        db->open(file);
        KVRDatabaseSchema::Create(*db);
        connection = std::make_unique<KVRDBConnectionSQLite>();
        group = std::make_unique<KVRLocalQueryGroupSQLite>();
        ASSERT_TRUE(connection->Open(Pyx::PString(std::u16string_view(Pyx::Utf8ToUtf16(file))), false));
        ASSERT_TRUE(group->Init(connection.get(), true));
        program->core.SetLocalQueryGroup(group.get());
        program->core.SetVisibilityAndEditingLockManager(&locks);
        program->core.SetUndoManager(&undo);
        // The coordinator with the home model's own managers, as the program's start-up makes it.
        behaviors = std::make_unique<KVRBehaviorCoordinator>(&program->kernel);
        behaviors->CreateManagers();
        program->core.SetBehaviorCoordinator(behaviors.get());
        Forget();
    }
    void End() {
        if (!made) return;
        made = false;
        program->world.GetHome()->DeleteHomeContents(false, false);
        input->Done();
        program->core.SetBehaviorCoordinator(nullptr);
        behaviors.reset();
        Pyx::EventSystem::StaticShutdown();
        input.reset();
        program.reset();
        group.reset();
        connection.reset();
        db.reset();
        dir.reset();
        Forget();
    }
    ~CommandsRig() { End(); }

    // A component record (complete, as it has no files), with the given columns.
    void Install(int32_t id, const std::string& columns = "", const std::string& values = "") {
        db->executenonquery("INSERT INTO Components (ComponentID" + columns + ") VALUES (" + std::to_string(id) +
                            values + ")");
        Forget();
    }
    void Remove(int32_t id) {
        db->executenonquery("DELETE FROM Components WHERE ComponentID = " + std::to_string(id));
        Forget(false);
    }
    KVRDraggingInterface* Dragging() {
        return static_cast<KVRDraggingInterface*>(
            program->core.GetBehaviorCoordinator()->GetManager(KVRDraggingInterface::Name));
    }
    // Drops what the core remembers of earlier checks (`checked`) and record reads.
    static void Forget(bool checked = true) {
        if (checked) KVRCore::ClearCheckedAssets();
        KVRInfoCache::Get()->Flush();
        KVRInfoCacheArray::Get()->Flush();
    }
};

}  // namespace kvr_testing
