/*
 * Runs the options provider against a small test program and checks four things for a preference
 * change: the setting, the part of the program it drives, the settings file and the events sent.
 * The fixture writes a settings file, loads it into a KVRConfig, hangs that on the main task and
 * then starts a Listener that records events. Most tests walk a table of cases through the short
 * helpers Get, Set and Valid, and compare the live options with a fresh load from disk. The event
 * system must be up before the Listener exists and may go down only after it is gone. Queued
 * events reach the record when Take is called.
 */
#include "KVR/services/KVROptionsProvider.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KVR/core/KVRAppMsg.h"
#include "KVR/core/KVRConfig.h"
#include "KVR/core/KVRProgram_testing.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "standins/KVRCore/KVRMeasureUnitsTranslator.h"
#include "standins/KVRCore/KVRMsg.h"
#include "standins/KVRCore/KVRServiceProviderManager.h"
#include "standins/KVRRendererOriginal/KVRRenderMsg.h"
#include "standins/KVRRendererOriginal/KVRRenderResources.h"
#include "standins/PyxCore/PyxEventSystem.h"

namespace {

using Pyx::PString;

PString P(const char* text) { return PString(std::u16string_view(Pyx::Utf8ToUtf16(text))); }
// A null text prints as "<null>", so it never compares equal to an expected empty text; the rows
// that expect "" therefore also demand a non-null string.
std::string U8(const PString& text) { return text.IsNull() ? "<null>" : Pyx::Utf16ToUtf8(text.View()); }

// Every event the provider sends, with the payload fields the tests look at.
struct Sent {
    std::string name;
    std::string a, b;  // ServicesChanged texts
    // Filled from UnitOfMeasurementChanged alone; it stays 0 for the other events, as the
    // rectangle below stays at its default for all but ScreenResChanging.
    int32_t number = 0;
    Pyx::Rect rect;
};

// Subscribes in the constructor and revokes in the destructor. The callbacks hold a raw pointer to
// this object, so it must stay at one address while subscribed and be destroyed while the event
// system still runs.
class Listener {
public:
    Listener() {
        for (const PString* name : {&KVRMsg::ServicesChanged, &KVRAppMsg::UnitOfMeasurementChanged,
                                    &KVRRenderMsg::ScreenResChanging}) {
            Pyx::EventCallBackExternal h(new Pyx::EventCallCppP<Listener>(PString(u"Listener::On"), this, &Listener::On));
            Pyx::EventSystem::GetSingleton()->ExpressInterest(*name, h, true);
            // The pointers refer to the static message names, so they stay good for the
            // destructor, which revokes exactly what was subscribed here.
            names_.push_back(name);
        }
    }
    ~Listener() {
        for (const PString* name : names_) {
            // Revoking uses a new callback built from the same name, object and method as in the
            // constructor; a change to one of those has to be made in both places.
            Pyx::EventCallBackExternal h(new Pyx::EventCallCppP<Listener>(PString(u"Listener::On"), this, &Listener::On));
            Pyx::EventSystem::GetSingleton()->RevokeInterest(*name, h);
        }
    }
    // The event name decides which payload type the pointer is cast to.
    void On(const PString& name, Pyx::EventMsgBase* payload) {
        Sent s;
        s.name = U8(name);
        if (name == KVRMsg::ServicesChanged) {
            auto* p = static_cast<KVRServicesChanged*>(payload);
            s.a = U8(p->localUniqueId);
            s.b = U8(p->serviceType);
        } else if (name == KVRAppMsg::UnitOfMeasurementChanged) {
            s.number = static_cast<KVRAppMsgUnitOfMeasurementChanged*>(payload)->measureUnit;
        } else {
            // Whatever is not one of the two names above is taken as ScreenResChanging. A further
            // event added to the constructor needs its own branch before this one, or its payload
            // is cast to the wrong type.
            auto* p = static_cast<KVRMsgScreenResChanging*>(payload);
            s.rect = Pyx::Rect{p->x, p->y, p->width, p->height};
        }
        sent.push_back(s);
    }
    // Hands over the events since the last Take. The queue has to be processed first, since events
    // still waiting in it are not yet in the record; moving the vector out leaves the member empty
    // for the next round.
    std::vector<Sent> Take() {
        Pyx::EventSystem::GetSingleton()->ProcessQueue();
        return std::move(sent);
    }
    std::vector<Sent> sent;

private:
    std::vector<const PString*> names_;
};

// Each test gets its own program, settings and provider. The helpers call the provider directly,
// without a manager, and take plain texts so that the case tables stay readable.
class OptionsProviderTest : public ::testing::Test {
public:
    void SetUp() override {
        Pyx::EventSystem::StaticInit();
        // The render resources, the room placement log and the unit translator are reached through
        // static accessors, so what an earlier test left in them would still be there without
        // these resets.
        KVRRenderResources::Get()->ResetForTesting();
        KVRRoom::PlacementLog().clear();
        KVRMeasureUnitsTranslator* units = KVRMeasureUnitsTranslator::GetInstance();
        units->ResetDefaultUnit(0);
        units->ResetDefaultDestUnit(0);
        // The file must exist before config->Init reads it. It names the autosave period only; the
        // other settings keep what KVRConfig gives them without an entry.
        program.WriteConfig("ApplicationConfig { GeneralConfig { AutoSavePeriod = 300; } }\n");
        // The modes cover the filter of the screen size list: 1280x1024 appears at two refresh
        // rates but is offered once, the 16-bit 1600x1200 is left out and so is 800x600. What
        // remains is 1280x1024 and 1920x1080.
        program.kernel.GetDisplay()->SetVideoModes(
            {{800, 600, 32, 60}, {1280, 1024, 32, 60}, {1280, 1024, 32, 75}, {1600, 1200, 16, 60}, {1920, 1080, 32, 60}});
        program.core.SetSoundManager(&sound);
        config = std::make_unique<KVRConfig>();
        // The task gets a plain pointer while the fixture keeps ownership, which is why TearDown
        // clears it again.
        program.task->config = config.get();
        // If this fails, the test body is skipped but TearDown still runs, with a listener that is
        // null; resetting it is then harmless.
        ASSERT_TRUE(config->Init(program.task.get()));
        listener = std::make_unique<Listener>();
    }
    void TearDown() override {
        // The Listener's destructor calls the event system, so it has to run before StaticShutdown
        // below.
        listener.reset();
        program.task->config = nullptr;
        Pyx::EventSystem::StaticShutdown();
    }

    // The display reports this interface type (5 takes picture settings at once).
    void UseDirect3D9() {
        // The option has to be in place before the kernel is initialised; the last check confirms
        // that the display took it. A failed ASSERT leaves only this helper, not the test that
        // called it.
        program.os.GetOptions().ProcessRaw(u"-render=DirectX9");
        ASSERT_TRUE(program.kernel.Init(&program.os, nullptr));
        ASSERT_EQ(program.kernel.GetDisplay()->GetDescriptor()->GetApiType(), 5);
    }

    // The live settings, not a copy. Writing through this reference goes around the provider, so
    // nothing is applied, saved or announced until a later Set.
    KVROptions& O() { return config->GetOptions(); }
    KVRServiceRef Get(const char* id) { return provider.GetService(PString(u""), P(id)); }
    // The result does not tell whether the setting changed: the tests expect true for refused
    // values and unknown ids as well. Look at O() for the effect.
    bool Set(const char* id, const char* value) {
        return provider.SetServiceValue(KVROptionsProvider::ProviderClass(), KVRPropertyService::PROPERTY_SERVICE_TYPE,
                                        P(id), P(value));
    }
    // Asks for the verdict alone; the error text is dropped and no setting is written.
    bool Valid(const char* id, const char* value) {
        PString error;
        return provider.ValidateServiceValue(KVROptionsProvider::ProviderClass(),
                                             KVRPropertyService::PROPERTY_SERVICE_TYPE, P(id), P(value), error);
    }
    // What the settings file on disk holds now.
    KVROptions Saved() {
        // Loads a second, separate KVRConfig from disk, so the result cannot be mixed up with the
        // live settings. A non-void function cannot use ASSERT, hence EXPECT below.
        KVRConfig fresh;
        EXPECT_TRUE(fresh.Init(nullptr));
        return fresh.GetOptions();
    }

    // Declared first and so destroyed last: the task inside it outlives the config it pointed to.
    kvr_testing::Program program;
    KVRSoundManager sound;
    std::unique_ptr<KVRConfig> config;
    std::unique_ptr<Listener> listener;
    KVROptionsProvider provider;
};

TEST_F(OptionsProviderTest, EnumeratesThePreferencesOfThePropertyTypeOnly) {
    Pyx::Array<PString> ids;
    provider.EnumerateServiceIDList(ids, P("ComponentSlotService"));
    EXPECT_EQ(ids.GetCount(), 0u);

    provider.EnumerateServiceIDList(ids, KVRPropertyService::PROPERTY_SERVICE_TYPE);
    // The array was still empty after the foreign service type, so the count is that of this one
    // call.
    ASSERT_EQ(ids.GetCount(), 34u);
    EXPECT_EQ(U8(ids[0]), "APP_SRV_PROP_PREFS_USERS_HEIGHT");
    EXPECT_EQ(U8(ids[11]), "APP_SRV_PROP_PREFS_SCREEN_SIZE");
    EXPECT_EQ(U8(ids[16]), "APP_PROP_OPT_DEGRADED_RENDERER");
    EXPECT_EQ(U8(ids[33]), "APP_SRV_PROP_PREFS_INHERIT_UNIT_SYSTEM");
    // This id is left out of the list, yet GetService answers it, as the reflection row of the
    // next test shows.
    EXPECT_TRUE(ids.Find(P("APP_SRV_PROP_PREFS_REFLECTION_QUALITY")).IsNull());

    // With this option just the screen size drops out of the list: 34 - 1 = 33.
    program.os.GetOptions().ProcessRaw(u"-CoverScreen");
    Pyx::Array<PString> covered;
    provider.EnumerateServiceIDList(covered, KVRPropertyService::PROPERTY_SERVICE_TYPE);
    EXPECT_EQ(covered.GetCount(), 33u);
    EXPECT_TRUE(covered.Find(P("APP_SRV_PROP_PREFS_SCREEN_SIZE")).IsNull());
    EXPECT_TRUE(Get("APP_SRV_PROP_PREFS_SCREEN_SIZE")) << "answered whether or not it is listed";
}

// Each row changes the state, asks for the service and compares category, value text and, where
// given, the choices.
TEST_F(OptionsProviderTest, ServicesShowTheCurrentValues) {
    struct Case {
        const char* id;
        std::function<void(KVROptions&, OptionsProviderTest&)> setup;
        const char* category;  // null: no service
        const char* value;     // the value text
        const char* choices = nullptr;  // options joined with blanks
    };
    auto none = [](KVROptions&, OptionsProviderTest&) {};
    // Autosave periods are in seconds: 1800 / 60 = 30 minutes matches a choice, while 450 matches
    // none and shows an empty text. With AutoSave off the text is NEVER, although the row leaves
    // the period alone.
    const Case cases[] = {
        {"APP_SRV_PROP_PREFS_AUTOSAVE_HOME", [](KVROptions& o, auto&) { o.AutoSavePeriod = 450; }, "General", ""},
        {"APP_SRV_PROP_PREFS_AUTOSAVE_HOME", [](KVROptions& o, auto&) { o.AutoSavePeriod = 1800; }, "General",
         "APP_PROP_OPT_AUTOSAVE_THREEZEROMIN"},
        {"APP_SRV_PROP_PREFS_AUTOSAVE_HOME", [](KVROptions& o, auto&) { o.AutoSave = false; }, "General",
         "APP_PROP_OPT_AUTOSAVE_NEVER"},
        {"APP_SRV_PROP_PREFS_DYNAMIC_MUSIC_VOLUME", [](KVROptions& o, auto&) { o.SoundVolume = 0.7f; }, "General",
         "APP_PROP_OPT_MEDIUM"},
        {"APP_SRV_PROP_PREFS_DYNAMIC_MUSIC_VOLUME", [](KVROptions& o, auto&) { o.SoundVolume = 0.35f; }, "General",
         "APP_PROP_OPT_LOW"},
        {"APP_SRV_PROP_PREFS_DYNAMIC_MUSIC_VOLUME", [](KVROptions& o, auto&) { o.SoundVolume = 1.0f; }, "General",
         "APP_PROP_OPT_HIGH"},
        {"APP_SRV_PROP_PREFS_UNITS",
         [](KVROptions& o, OptionsProviderTest& t) {
             // With the flag set, the home's unit is shown instead of the setting. The next row
             // gives the home the same unit 1 without the flag and still expects metric.
             o.InheritUnitSystem = true;
             t.program.world.GetHome()->ResetMeasurementUnit(1);
         },
         "General", "APP_PROP_OPT_MEASUREMENT_IMPERIAL",
         "APP_PROP_OPT_MEASUREMENT_METRIC APP_PROP_OPT_MEASUREMENT_IMPERIAL"},
        {"APP_SRV_PROP_PREFS_UNITS", [](KVROptions&, auto& t) { t.program.world.GetHome()->ResetMeasurementUnit(1); },
         "General", "APP_PROP_OPT_MEASUREMENT_METRIC"},
        {"APP_SRV_PROP_PREFS_USERS_HEIGHT", [](KVROptions& o, auto&) { o.HeadHeight = 1.5f; }, "Camera", "1.5"},
        {"APP_SRV_PROP_PREFS_HEADWAVE", [](KVROptions& o, auto&) { o.HeadWave = false; }, "Camera", "0"},
        {"APP_SRV_PROP_PREFS_SCREEN_SIZE",
         [](KVROptions& o, auto&) {
             // A current size that is not among the offered ones is shown as it is, and is not
             // added to the choices.
             o.WindowSize[0] = 1000;
             o.WindowSize[1] = 700;
         },
         "Video", "1000x700", "1280x1024 1920x1080"},
        {"APP_SRV_PROP_PREFS_RENDERING_API", none, "Video", "DirectX9", "DirectX9 OpenGL"},
        {"APP_SRV_PROP_PREFS_RENDERING_API", [](KVROptions& o, auto&) { o.RenderAPI = P("OpenGL,DirectX9"); }, "Video",
         "OpenGL", "OpenGL DirectX9"},
        {"APP_SRV_PROP_PREFS_OPTIMIZE_FOR", [](KVROptions& o, auto&) { o.OptimizeFor = 7; }, "Video", ""},
        {"APP_SRV_PROP_PREFS_ENABLE_SSAO", [](KVROptions& o, auto&) { o.Performance = 2; }, nullptr, nullptr},
        {"APP_SRV_PROP_PREFS_ENABLE_SSAO",
         [](KVROptions& o, auto&) {
             // The custom picture settings have a service only at Performance 3; the row before,
             // at 2, gets none.
             o.Performance = 3;
             o.SSAO = true;
         },
         "Video", "1"},
        {"APP_SRV_PROP_PREFS_SHADOWMAP_ANIMATED",
         [](KVROptions& o, auto&) {
             // Performance 3 is not enough for this one: without shadow maps there is nothing to
             // animate, and no service is given.
             o.Performance = 3;
             o.Shadowmap = false;
         },
         nullptr, nullptr},
        {"APP_SRV_PROP_PREFS_MAX_ANISOTROPY",
         [](KVROptions& o, auto&) {
             o.Performance = 3;
             o.MaxAnisotropy = 4;
         },
         "Video", "APP_PROP_OPT_ANISOTROPY_FOURX"},
        {"APP_SRV_PROP_PREFS_MAX_ANISOTROPY",
         [](KVROptions& o, auto&) {
             o.Performance = 3;
             o.MaxAnisotropy = 16;
         },
         "Video", "APP_PROP_OPT_ANISOTROPY_ONESIXX"},
        {"APP_SRV_PROP_PREFS_ANTIALIASING",
         [](KVROptions& o, auto& t) {
             // The setting's 8 samples are shown although the display stops at 4. The choices
             // follow the display's modes, with 1 reading as disabled.
             o.Performance = 3;
             o.MultiSample = 8;
             t.program.kernel.GetDisplay()->SetAntiAliasingModes({1, 2, 4});
         },
         "Video", "APP_PROP_OPT_ANTIALIAS_EIGHTX",
         "APP_PROP_OPT_ANTIALIAS_DISABLED APP_PROP_OPT_ANTIALIAS_TWOX APP_PROP_OPT_ANTIALIAS_FOURX"},
        {"APP_SRV_PROP_PREFS_ANTIALIASING",
         [](KVROptions& o, auto& t) {
             // A display with the single mode 1 leaves no choice to make, so there is no service
             // even at Performance 3.
             o.Performance = 3;
             t.program.kernel.GetDisplay()->SetAntiAliasingModes({1});
         },
         nullptr, nullptr},
        {"APP_SRV_PROP_PREFS_REFLECTION_QUALITY",
         [](KVROptions& o, auto&) {
             // A priority of 7 reads as medium quality.
             o.Performance = 3;
             o.ReflectPlaneMinPriority = 7;
         },
         "Video", "APP_PROP_OPT_REFLECTION_QUALITY_MEDIUM"},
        {"APP_SRV_PROP_PREFS_SPACE_CYCLE_CAMERA_SNAPSHOT",
         [](KVROptions&, auto& t) {
             // This flag is held by the home, not by the settings, so the restore at the end of
             // the loop does not undo it. A row added after this one starts with the flag set.
             KVRHomeInfo info;
             info.spaceCycleCameraSnapshot = true;
             t.program.world.GetHome()->SetHomeInfo(info);
         },
         "General", "1"},
        {"APP_SRV_PROP_PREFS_NO_SUCH_THING", none, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + (c.value ? c.value : "<none>"));
        // Taken before setup runs and written back at the end of the loop, so that the rows do not
        // depend on each other's settings.
        const KVROptions saved = O();
        c.setup(O(), *this);
        KVRServiceRef service = Get(c.id);
        // A null category marks a row that expects an empty service reference.
        if (!c.category) {
            EXPECT_FALSE(service);
        } else {
            ASSERT_TRUE(service);
            auto* property = static_cast<KVRPropertyService*>(service.Get());
            EXPECT_EQ(U8(property->GetID()), c.id);
            EXPECT_EQ(U8(property->GetProviderClass()), "OptionsServiceProvider");
            EXPECT_EQ(U8(property->GetCategory()), c.category);
            EXPECT_EQ(U8(property->ValueText()), c.value);
            if (c.choices) {
                // The kind is checked with ASSERT because the cast on the next lines is only valid
                // for a service with choices.
                ASSERT_EQ(property->GetKind(), KVRPropertyService::KindOptions);
                std::string joined;
                const auto& names = static_cast<KVROptionsPropertyService*>(property)->GetOptions();
                for (uint32_t i = 0; i < names.GetCount(); ++i) joined += (joined.empty() ? "" : " ") + U8(names[i]);
                EXPECT_EQ(joined, c.choices);
            }
        }
        O() = saved;
        // The home's unit and the display's modes lie outside KVROptions and need their own reset.
        // Rows that follow therefore see antialiasing modes 1, 2, 4 and 8 unless they set others.
        program.world.GetHome()->ResetMeasurementUnit(0);
        program.kernel.GetDisplay()->SetAntiAliasingModes({1, 2, 4, 8});
    }
}

// The rows run in order on one shared state, and refused values are checked against what an
// earlier row left. Moving or removing a row can change what later ones should expect.
TEST_F(OptionsProviderTest, SettingAValueChangesTheSettingAndWhatItDrives) {
    // Two logical rooms with three rooms between them, so that the order in which the automatic
    // placement visits them can be seen.
    KVRLogicalRoom* first = program.world.GetHome()->AddLogicalRoom();
    first->AddRoom(u"hall");
    first->AddRoom(u"kitchen");
    program.world.GetHome()->AddLogicalRoom()->AddRoom(u"attic");
    // The optimize rows read the manager back from the world, so it must exist before the loop.
    program.world.CreateImposterManager();
    program.world.GetHome()->ResetMeasurementUnit(1);
    KVRRenderResources* resources = KVRRenderResources::Get();

    struct Case {
        const char* id;
        const char* value;
        bool valid;
        std::function<void(OptionsProviderTest&)> check;
        bool restart = false;
        // Runs just before the value is validated and set, for rows that need a state no earlier
        // row provides.
        std::function<void(OptionsProviderTest&)> before = [](auto&) {};
    };
    const Case cases[] = {
        {"APP_SRV_PROP_PREFS_USERS_HEIGHT", "1.8", true,
         [](auto& t) {
             // The height goes to the setting and to the camera. The refused texts after it must
             // leave 1.8 in place: one is no number, -1 lies below the range and 2.5 above it.
             // 2.13 is accepted, so the upper end belongs to the range.
             EXPECT_FLOAT_EQ(t.O().HeadHeight, 1.8f);
             EXPECT_FLOAT_EQ(t.program.world.GetCamera().GetUserHeight(), 1.8f);
         }},
        {"APP_SRV_PROP_PREFS_USERS_HEIGHT", "abc", false, [](auto& t) { EXPECT_FLOAT_EQ(t.O().HeadHeight, 1.8f); }},
        {"APP_SRV_PROP_PREFS_USERS_HEIGHT", "-1", false, [](auto& t) { EXPECT_FLOAT_EQ(t.O().HeadHeight, 1.8f); }},
        {"APP_SRV_PROP_PREFS_USERS_HEIGHT", "2.5", false, [](auto& t) { EXPECT_FLOAT_EQ(t.O().HeadHeight, 1.8f); }},
        {"APP_SRV_PROP_PREFS_USERS_HEIGHT", "2.13", true, [](auto& t) { EXPECT_FLOAT_EQ(t.O().HeadHeight, 2.13f); }},
        {"APP_SRV_PROP_PREFS_AUTOSAVE_HOME", "APP_PROP_OPT_AUTOSAVE_THREEZEROMIN", true,
         [](auto& t) {
             // 30 minutes are stored as 30 * 60 = 1800 seconds, with the switch turned on as well.
             EXPECT_TRUE(t.O().AutoSave);
             EXPECT_FLOAT_EQ(t.O().AutoSavePeriod, 1800.0f);
         }},
        {"APP_SRV_PROP_PREFS_AUTOSAVE_HOME", "APP_PROP_OPT_SOMETIMES", false,
         [](auto& t) {
             EXPECT_TRUE(t.O().AutoSave);
             EXPECT_FLOAT_EQ(t.O().AutoSavePeriod, 1800.0f);
         }},
        {"APP_SRV_PROP_PREFS_AUTOSAVE_HOME", "APP_PROP_OPT_AUTOSAVE_NEVER", true,
         [](auto& t) {
             // Choosing never clears the period too, so 1800 does not survive behind the switch.
             EXPECT_FALSE(t.O().AutoSave);
             EXPECT_FLOAT_EQ(t.O().AutoSavePeriod, 0.0f);
         }},
        {"APP_SRV_PROP_PREFS_UNITS", "APP_PROP_OPT_MEASUREMENT_IMPERIAL", true,
         [](auto& t) {
             EXPECT_EQ(t.O().Units, 1);
             // The translator's source and destination defaults both move; the fixture had set
             // them to 0.
             EXPECT_EQ(KVRMeasureUnitsTranslator::GetInstance()->GetDefaultDestUnit(), 1);
             EXPECT_EQ(KVRMeasureUnitsTranslator::GetInstance()->GetDefaultUnit(), 1);
         }},
        {"APP_SRV_PROP_PREFS_DYNAMIC_MUSIC_VOLUME", "APP_PROP_OPT_LOW", true,
         [](auto& t) {
             // The named level becomes 0.35, the same figure that reads back as low in the test
             // above, and it reaches the sound manager at once.
             EXPECT_FLOAT_EQ(t.O().SoundVolume, 0.35f);
             EXPECT_FLOAT_EQ(t.sound.GetVolume(), 0.35f);
         }},
        {"APP_SRV_PROP_PREFS_AUTOPLACE_DOORS_WINDOWS", "true", true,
         [](auto& t) {
             EXPECT_TRUE(t.O().AutoPlaceDoorsWindows);
             EXPECT_TRUE(t.program.core.GetConstructedComponentManager()->GetAutoPlaceDoorsWindows());
             // Turning the option on places doors and windows in the existing rooms, starting from
             // the last: attic in the second logical room, then kitchen and hall in the first.
             EXPECT_EQ(KVRRoom::PlacementLog(), (std::vector<std::u16string>{u"attic", u"kitchen", u"hall"}));
         }},
        {"APP_SRV_PROP_PREFS_BASEMENT_DEFAULT", "True", true, [](auto& t) { EXPECT_TRUE(t.O().BasementByDefault); }},
        {"APP_SRV_PROP_PREFS_BASEMENT_DEFAULT", "FALSE", true, [](auto& t) { EXPECT_FALSE(t.O().BasementByDefault); }},
        {"APP_SRV_PROP_PREFS_BASEMENT_DEFAULT", "2", true, [](auto& t) { EXPECT_TRUE(t.O().BasementByDefault); }},
        {"APP_SRV_PROP_PREFS_BASEMENT_DEFAULT", "yes", false, [](auto& t) { EXPECT_TRUE(t.O().BasementByDefault); }},
        {"APP_SRV_PROP_PREFS_HEADWAVE", "0", true,
         [](auto& t) {
             EXPECT_FALSE(t.O().HeadWave);
             EXPECT_FALSE(t.program.world.GetCamera().GetEnableHeadBob());
         }},
        {"APP_SRV_PROP_PREFS_AUTOCALCULATE_LIGHTING", "1", true,
         [](auto& t) { EXPECT_TRUE(t.program.world.GetAutomaticLightmaps()); }},
        {"APP_SRV_PROP_PREFS_ORTHO_PLAN_CAMERA", "1", true, [](auto&) {}},  // unchanged: no restart
        {"APP_SRV_PROP_PREFS_ORTHO_PLAN_CAMERA", "0", true, [](auto& t) { EXPECT_FALSE(t.O().UseOrthoPlanCamera); },
         true},
        {"APP_SRV_PROP_PREFS_RENDERING_API", "OpenGL", true,
         [](auto& t) { EXPECT_EQ(U8(t.O().RenderAPI), "OpenGL,DirectX9"); }, true},
        {"APP_SRV_PROP_PREFS_OPTIMIZE_FOR", "APP_PROP_OPT_OPTIMIZE_SPEED", true,
         [](auto& t) {
             // Speed is stored as 0 and means a target of 15 frames per second. The value goes to
             // both the performance manager and the imposter manager.
             EXPECT_EQ(t.O().OptimizeFor, 0);
             EXPECT_FLOAT_EQ(KVRRenderResources::Get()->GetPerformanceManager()->GetTargetFPS(), 15.0f);
             EXPECT_TRUE(KVRRenderResources::Get()->GetPerformanceManager()->IsEnabled());
             EXPECT_EQ(t.program.world.GetImposterManager()->GetOptimizeFor(), 0);
         }},
        {"APP_SRV_PROP_PREFS_OPTIMIZE_FOR", "APP_PROP_OPT_OPTIMIZE_DISABLE", true,
         [](auto& t) {
             // Disabling is a value of its own, 3, and switches the performance manager off.
             EXPECT_EQ(t.O().OptimizeFor, 3);
             EXPECT_FALSE(KVRRenderResources::Get()->GetPerformanceManager()->IsEnabled());
         }},
        {"APP_SRV_PROP_PREFS_SYNC_TO_VERTICAL_RETRACE", "0", true,
         [](auto& t) { EXPECT_FALSE(t.program.kernel.GetDisplay()->GetVSync()); }},
        {"APP_SRV_PROP_PREFS_ENABLE_SSAO", "1", true,
         [](auto& t) {
             EXPECT_TRUE(t.O().SSAO) << "the option keeps the requested value";
             EXPECT_FALSE(KVRRenderResources::Get()->GetSSAOEnabled());
             // The list is cleared before each row, so the one notification comes from this call.
             // It appears because SSAO support is switched off before the loop.
             auto notes = t.program.core.GetNotifications();
             ASSERT_EQ(notes.size(), 1u);
             EXPECT_EQ(Pyx::Utf16ToUtf8(notes[0].key), "APP_ERROR_CANNOT_ENABLE_SSOA");
             EXPECT_FLOAT_EQ(notes[0].seconds, 10.0f);
         }},
        {"APP_SRV_PROP_PREFS_TEXTURE_QUALITY", "APP_PROP_OPT_TEXTURE_QUALITY_LOW", true,
         [](auto& t) {
             // Low quality is level 2, passed on as two skipped texture levels.
             EXPECT_EQ(t.O().TextureResolution, 2u);
             EXPECT_EQ(t.program.kernel.GetTextureManager()->GetGlobalSkipLevels(), 2u);
         }},
        {"APP_SRV_PROP_PREFS_MATERIAL_SHADERS", "APP_PROP_OPT_SHADER_HIGH", true,
         [](auto& t) {
             // High is shader level 2: the material limit is 2 + 1 = 3 and the render hint 2 + 2 =
             // 4.
             EXPECT_EQ(KVRRenderResources::Get()->GetPerformanceManager()->GetMaximumMaterialLOD(), 3u);
             EXPECT_EQ(KVRRenderResources::Get()->GetViewPort()->GetRenderHint(), 4u);
         }},
        {"APP_SRV_PROP_PREFS_MAX_ANISOTROPY", "APP_PROP_OPT_ANISOTROPY_EIGHTX", true,
         [](auto& t) {
             EXPECT_EQ(t.program.kernel.GetDisplay()->GetMaxAnisotropy(), 8u);
             // The new limit must also be passed to the textures, which happens exactly once.
             EXPECT_EQ(t.program.kernel.GetTextureManager()->GetAnisotropyResets(), 1u);
         }},
        {"APP_SRV_PROP_PREFS_ANTIALIASING", "APP_PROP_OPT_ANTIALIAS_FOURX", true,
         [](auto& t) {
             // The setting takes the 4 samples although the running renderer stays at 0; a restart
             // is requested to bring the two together.
             EXPECT_EQ(t.O().MultiSample, 4u);
             EXPECT_EQ(KVRRenderResources::Get()->GetAntiAliasMode(), 0u) << "OpenGL display: restart instead";
         },
         true},
        {"APP_SRV_PROP_PREFS_SPACE_CYCLE_CAMERA_SNAPSHOT", "1", true,
         [](auto& t) {
             // The value is written to the home's info, so it is read back from the home and not
             // from O().
             KVRHomeInfo info;
             t.program.world.GetHome()->GetHomeInfo(info);
             EXPECT_TRUE(info.spaceCycleCameraSnapshot);
         }},
        {"APP_SRV_PROP_PREFS_INHERIT_UNIT_SYSTEM", "1", true,
         [](auto& t) {
             EXPECT_TRUE(t.O().InheritUnitSystem);
             EXPECT_EQ(t.O().Units, 1) << "the current home's unit";
         }},
        // The quality is shown, never set; the call saves what the settings hold all the same.
        {"APP_SRV_PROP_PREFS_REFLECTION_QUALITY", "APP_PROP_OPT_REFLECTION_QUALITY_LOW", true,
         [](auto& t) {
             EXPECT_EQ(t.O().ReflectPlaneMinPriority, 7u);
             // The 7 was put straight into the live settings by the row's before step, so finding
             // it on disk shows that the call saved them.
             EXPECT_EQ(t.Saved().ReflectPlaneMinPriority, 7u);
         },
         false, [](auto& t) { t.O().ReflectPlaneMinPriority = 7; }},
    };
    // Has to come before the loop, as the SSAO row relies on the refusal.
    resources->SetSSAOSupported(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " = " + c.value);
        // Clears the request an earlier row may have left, which would otherwise be counted as
        // this row's.
        program.task->SetRequestRestartApplication(false, false);
        program.core.ClearNotifications();
        c.before(*this);
        EXPECT_EQ(Valid(c.id, c.value), c.valid);
        // Refused values are passed to Set on purpose, to show that it keeps the old setting by
        // itself without a prior validation.
        EXPECT_TRUE(Set(c.id, c.value));
        c.check(*this);
        EXPECT_EQ(program.task->WasApplicationRestartRequested(), c.restart);
        // Every call saves the settings and announces the change.
        std::vector<Sent> sent = listener->Take();
        // Must be an ASSERT: back() on an empty vector is undefined.
        ASSERT_FALSE(sent.empty());
        // Only the last event is compared, because some settings, such as the units, send one of
        // their own first.
        EXPECT_EQ(sent.back().name, "ServicesChanged");
        EXPECT_EQ(sent.back().a, "OptionsServiceProvider");
        EXPECT_EQ(sent.back().b, "PropertyService");
    }
    // The file holds what the last calls set.
    KVROptions saved = Saved();
    EXPECT_FLOAT_EQ(saved.HeadHeight, 2.13f);
    EXPECT_FALSE(saved.AutoSave);
    EXPECT_EQ(saved.Units, 1);
    // The chosen renderer moves to the front and the other stays behind it, so both remain in the
    // stored list.
    EXPECT_EQ(U8(saved.RenderAPI), "OpenGL,DirectX9");
    EXPECT_EQ(saved.MultiSample, 4u);
    EXPECT_TRUE(saved.SSAO);
}

// The order matters here: the unit event comes first and carries the new unit, and the general
// announcement closes the call.
TEST_F(OptionsProviderTest, UnitsAnnounceTheTranslatorsUnit) {
    Set("APP_SRV_PROP_PREFS_UNITS", "APP_PROP_OPT_MEASUREMENT_IMPERIAL");
    std::vector<Sent> sent = listener->Take();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].name, "UnitOfMeasurementChanged_KVRApp");
    EXPECT_EQ(sent[0].number, 1);
    EXPECT_EQ(program.world.GetHome()->GetMeasurementUnit(), 1);
    EXPECT_EQ(sent[1].name, "ServicesChanged");
}

TEST_F(OptionsProviderTest, ScreenSizesComeOnlyFromTheOfferedList) {
    // The window's corner at 40,30 is what the new position must keep when only the size changes.
    program.os.GetWindow()->SetArea(Pyx::Rect{40, 30, 1024, 768});
    O().WindowSize[0] = 1024;
    O().WindowSize[1] = 768;
    EXPECT_FALSE(Valid("APP_SRV_PROP_PREFS_SCREEN_SIZE", "1000x700"));
    EXPECT_FALSE(Valid("APP_SRV_PROP_PREFS_SCREEN_SIZE", "1600x1200")) << "a 16-bit mode is not offered";
    // Both refused texts go through Set, one a readable size that is not offered and one not a
    // size at all. The width must still be 1024 afterwards.
    EXPECT_TRUE(Set("APP_SRV_PROP_PREFS_SCREEN_SIZE", "1000x700"));
    EXPECT_TRUE(Set("APP_SRV_PROP_PREFS_SCREEN_SIZE", "junk"));
    EXPECT_EQ(O().WindowSize[0], 1024);
    std::vector<Sent> sent = listener->Take();
    ASSERT_EQ(sent.size(), 2u) << "each call still saves and announces";
    EXPECT_EQ(sent[0].name, "ServicesChanged");

    ASSERT_TRUE(Valid("APP_SRV_PROP_PREFS_SCREEN_SIZE", "1280x1024"));
    EXPECT_TRUE(Set("APP_SRV_PROP_PREFS_SCREEN_SIZE", "1280x1024"));
    EXPECT_EQ(O().WindowSize[0], 1280);
    EXPECT_EQ(O().WindowSize[1], 1024);
    // Corner from the window's area, width and height from the chosen text.
    EXPECT_EQ(O().WindowPosition, (Pyx::Rect{40, 30, 1280, 1024}));
    sent = listener->Take();
    ASSERT_EQ(sent.size(), 2u);
    // The rectangle is sent before the general announcement, and it matches the stored window
    // position.
    EXPECT_EQ(sent[0].name, "ScreenResChanging");
    EXPECT_EQ(sent[0].rect, (Pyx::Rect{40, 30, 1280, 1024}));
    EXPECT_EQ(Saved().WindowSize[0], 1280);

    // The same size again changes nothing.
    EXPECT_TRUE(Set("APP_SRV_PROP_PREFS_SCREEN_SIZE", "1280x1024"));
    sent = listener->Take();
    // One event instead of two: without a real change no ScreenResChanging is sent, though the
    // call still announces.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].name, "ServicesChanged");
}

// A quality set always rewrites its fields, but reaches the renderer only on the Direct3D 9
// display and only when the level differs from the one before.
TEST_F(OptionsProviderTest, QualitySetsRewriteTheFieldsAndApplyOnlyWhereTheRendererCan) {
    struct Case {
        const char* value;
        bool direct3D;
        uint32_t performanceBefore;
        uint32_t performance, multiSample, anisotropy, shaderLevel, texture, geometry;
        bool effects, animated;
        bool applied, restart;
    };
    // The first row runs on OpenGL: fields rewritten, nothing applied, restart asked. It must stay
    // first, since the switch to Direct3D 9 is not undone. The last row sets medium while
    // Performance is already 1, so the fields are rewritten but there is neither an apply nor a
    // restart.
    const Case cases[] = {
        {"APP_PROP_OPT_QUALITY_HIGH_QUALITY", false, 0, 2, 4, 4, 2, 0, 5, true, true, false, true},
        {"APP_PROP_OPT_QUALITY_MEDIUM", true, 0, 1, 2, 1, 1, 1, 3, true, false, true, false},
        {"APP_PROP_OPT_QUALITY_HIGH_QUALITY", true, 0, 2, 4, 4, 2, 0, 5, true, true, true, false},
        {"APP_PROP_OPT_QUALITY_HIGH_PERFORMANCE", true, 2, 0, 0, 1, 0, 2, 1, false, false, true, false},
        {"APP_PROP_OPT_QUALITY_MEDIUM", true, 1, 1, 2, 1, 1, 1, 3, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value) + (c.direct3D ? " on Direct3D 9" : " on OpenGL"));
        if (c.direct3D) UseDirect3D9();
        // Empties the renderer's call record after the display switch, so that what is found later
        // comes from this row's Set alone.
        KVRRenderResources::Get()->ResetForTesting();
        program.task->SetRequestRestartApplication(false, false);
        // Written directly, so the provider sees this as the old level when it decides whether
        // anything changed.
        O().Performance = c.performanceBefore;
        O().MultiSample = 99;  // rewritten by every set
        EXPECT_TRUE(Set("APP_SRV_PROP_PREFS_IMAGE_SETTINGS", c.value));
        const KVROptions& o = O();
        EXPECT_EQ(o.Performance, c.performance);
        EXPECT_EQ(o.MultiSample, c.multiSample);
        EXPECT_EQ(o.MaxAnisotropy, c.anisotropy);
        EXPECT_EQ(o.MaterialShaderLevel, c.shaderLevel);
        EXPECT_EQ(o.TextureResolution, c.texture);
        EXPECT_EQ(o.GeometryQuality, c.geometry);
        // The five effect switches move together in the sets used here, so one column stands for
        // them all. Animated shadows have their own column because medium has shadows without
        // animation.
        for (bool field : {o.ReflectPlaneEnabled, o.ReflectCube, o.Shadowmap, o.SSAO, o.Bloom}) EXPECT_EQ(field, c.effects);
        EXPECT_EQ(o.ShadowmapAnimated, c.animated);
        EXPECT_EQ(program.task->WasApplicationRestartRequested(), c.restart);
        KVRRenderResources* r = KVRRenderResources::Get();
        if (!c.applied) {
            // An empty record shows that the renderer was left alone; the state checks below hold
            // only for applied rows.
            EXPECT_TRUE(r->GetCalls().empty());
            continue;
        }
        EXPECT_EQ(r->HasReflectPlaneManager(), c.effects);
        EXPECT_EQ(r->HasReflectCubeManager(), c.effects);
        EXPECT_EQ(r->GetShadowmapEnabled(), c.effects);
        EXPECT_EQ(r->GetSSAOEnabled(), c.effects);
        EXPECT_EQ(r->GetBloomEnabled(), c.effects);
        EXPECT_EQ(r->GetShadowmapAnimated(), c.animated);
        EXPECT_EQ(r->GetAntiAliasMode(), c.multiSample);
        // Both figures derive from the shader level: high quality has 2, giving a limit of 3 and,
        // below, a hint of 4; high performance has 0, giving 1 and 2.
        EXPECT_EQ(r->GetPerformanceManager()->GetMaximumMaterialLOD(), c.shaderLevel + 1);
        EXPECT_EQ(r->GetPerformanceManager()->GetGeometryQuality(), c.geometry);
        EXPECT_EQ(r->GetViewPort()->GetRenderHint(), c.shaderLevel + 2);
        EXPECT_EQ(program.kernel.GetDisplay()->GetMaxAnisotropy(), c.anisotropy);
        EXPECT_EQ(program.kernel.GetTextureManager()->GetGlobalSkipLevels(), c.texture);
        // Bloom is the last step when a set is applied, so a new step added after it shows up
        // here.
        EXPECT_EQ(std::u16string(r->GetCalls().back()), u"bloom");
    }
    // Custom keeps the fields and makes the custom services available.
    O().Performance = 1;
    EXPECT_FALSE(Get("APP_SRV_PROP_PREFS_ENABLE_BLOOM"));
    EXPECT_TRUE(Set("APP_SRV_PROP_PREFS_IMAGE_SETTINGS", "APP_PROP_OPT_QUALITY_CUSTOM"));
    EXPECT_EQ(O().Performance, 3u);
    // The 3 comes from the medium set of the last row; custom changes the level and leaves the
    // single fields alone.
    EXPECT_EQ(O().GeometryQuality, 3u);
    EXPECT_TRUE(Get("APP_SRV_PROP_PREFS_ENABLE_BLOOM"));
    EXPECT_EQ(Saved().Performance, 3u);
}

TEST_F(OptionsProviderTest, TheManagerReachesTheGroupsProviderByItsClass) {
    KVRServiceProviderManager manager;
    // Declared after the manager and so destroyed before it, which is why the group is
    // unregistered before the test ends.
    KVROptionsProviderGroup group;
    EXPECT_EQ(U8(group.GetProviderGroupClass()), "OptionsServiceProvider");
    ASSERT_TRUE(manager.RegisterServiceProviderGroup(&group));

    const PString type = KVRPropertyService::PROPERTY_SERVICE_TYPE;
    Pyx::Array<PString> ids;
    EXPECT_TRUE(manager.EnumerateServices(PString(u"OptionsServiceProvider"), type, ids));
    EXPECT_EQ(ids.GetCount(), 34u);
    std::vector<KVRServiceRef> services;
    EXPECT_TRUE(manager.GetServices(PString(u"OptionsServiceProvider"), type, services));
    // The list names all 34 ids, but ids without a service are left out: 34 - 11 = 23.
    EXPECT_EQ(services.size(), 23u) << "the eleven custom picture settings are not offered at Performance 0";
    PString error;
    EXPECT_FALSE(manager.ValidateServiceValue(PString(u"OptionsServiceProvider"), type,
                                              P("APP_SRV_PROP_PREFS_USERS_HEIGHT"), P("-1"), error));
    EXPECT_TRUE(manager.SetServiceValue(PString(u"OptionsServiceProvider"), type, P("APP_SRV_PROP_PREFS_INVERT_MOUSE"),
                                        P("1")));
    EXPECT_TRUE(O().ReverseMouse);
    EXPECT_TRUE(Saved().ReverseMouse);
    // An unknown provider class makes the manager return false, unlike an unknown id, for which
    // the provider itself returns true.
    EXPECT_FALSE(manager.SetServiceValue(PString(u"NoSuchProvider"), type, P("APP_SRV_PROP_PREFS_INVERT_MOUSE"), P("0")));

    EXPECT_TRUE(manager.UnregisterServiceProviderGroup(&group));
    // Once the group is unregistered, its class no longer leads to a service, though the group
    // itself still exists.
    EXPECT_FALSE(manager.GetService(PString(u"OptionsServiceProvider"), P("APP_SRV_PROP_PREFS_INVERT_MOUSE")));
}

TEST_F(OptionsProviderTest, AnUnknownIdStillSavesAndAnnounces) {
    O().ReverseMouse = true;  // a change made elsewhere, saved by any call
    EXPECT_TRUE(Set("APP_SRV_PROP_PREFS_NO_SUCH_THING", "1"));
    // Saving writes the settings as a whole, so a change made directly in O() goes to disk with
    // the next call, whatever id that call names.
    EXPECT_TRUE(Saved().ReverseMouse);
    std::vector<Sent> sent = listener->Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].name, "ServicesChanged");
}

}  // namespace
