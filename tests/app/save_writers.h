// The fixture of the tests that save through the writers of a path the user named (document,
// picture, web page, preferences): a scratch folder of the suite's own, the stream table, and the
// shell's services with the suite's own dialogs in place of the real ones.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/docrules.h"
#include "app/shellsvc.h"
#include "docfile/prefs.h"
#include "docfile/stream.h"
#include "docfile/webexport.h"
#include "kernel/doc.h"
#include "kernel/sketch.h"
#include "tests/support/draw_fixture.h"
#include "tests/support/plat_probes.h"
#include "tests/support/scene_objects.h"
#include "tools/menudirty.h"

// The writers: the document in its normal form and, by Save As, in the compatible form and the
// previous version's; the front page as a picture; the web page; the preferences.
enum class Writer { Document, SaveAsCompatible, SaveAsOlder, Picture, WebPage, Preferences };

class SaveWritersFixture : public PaintFixture {
  protected:
    // folder: the scratch folder's name (the process id is added); hook: puts the suite's
    // dialogs into the services.
    void SetUpWriters(const char* folder, void (*hook)(ShellServices*)) {
        PaintFixture::SetUp();
        ownTable_ = StreamTable == nullptr;
        if (ownTable_) {
            ASSERT_EQ(StreamTableInit(), 0);
        }
        services_ = *ShellServicesDefault();
        hook(&services_);
        previous_ = ShellServicesInstall(&services_);
        dir_ = std::filesystem::path(plattest::TestOutputDir()) /
               (std::string(folder) + "_" + std::to_string(getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        ShellServicesInstall(previous_);
        PrefFilePath[0] = 0;
        std::filesystem::remove_all(dir_);
        MenuFlushUpdates();
        if (ownTable_) StreamTableFree();
        PaintFixture::TearDown();
    }
    // A new document of owner with a point on its front page, modified.
    void MakeDocument(AppDocCore* core, CDVNAppDoc* owner) {
        ASSERT_TRUE(AppDocCoreNew(core, owner));
        SketchRecord* page = core->kdoc->frontPage;
        page->window = {0, 0, 600, 400};
        SketchSetCurrent(page, nullptr);
        ScenePoint(80, 80);
        SketchSetCurrent(nullptr, nullptr);
        core->kdoc->modified = 1;
    }
    // Saves core's document to target through writer; the writer's code.
    int Save(Writer writer, AppDocCore* core, const std::filesystem::path& target) {
        const std::u16string wide = target.u16string();
        switch (writer) {
            case Writer::Document:
                core->saveType = kSaveTypeNormal;
                return AppDocCoreSave(core, wide.c_str());
            case Writer::SaveAsCompatible:
                core->saveType = 1;
                return AppDocCoreSave(core, wide.c_str());
            case Writer::SaveAsOlder:
                core->saveType = 0;
                return AppDocCoreSave(core, wide.c_str());
            case Writer::Picture:
                core->saveType = kSaveTypePicture;
                return AppDocCoreSavePicture(core, wide.c_str());
            case Writer::WebPage:
                return WebExportSaveFile(wide.c_str(), core->kdoc, nullptr);
            case Writer::Preferences:
                for (size_t i = 0; i <= wide.size(); ++i) PrefFilePath[i] = wide.c_str()[i];
                return PrefSaveFileCode();
        }
        return -1;
    }

    ShellServices services_{};
    const ShellServices* previous_ = nullptr;
    bool ownTable_ = false;
    std::filesystem::path dir_;
};
