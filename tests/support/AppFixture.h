#pragma once
// A whole program on the offscreen platform, in a private home folder, with scripted prompts.
#include "gui/Application.h"
#include "gui/MainForm.h"
#include "gui/EventsLog.h"
#include "support/ScriptedPrompts.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

class TAppFixture : public ::testing::Test {
protected:
    QTemporaryDir Home;
    TScriptedPrompts Prompts;
    std::unique_ptr<TApplication> App;
    QStringList Reports; // texts of the error dialogs shown
    QStringList Marks;   // "message|code line mark" of every report
    // The data folders the program starts with (Start): the build's own by default.
    QString ProgramFolder = QStringLiteral(ORDAVINE_BIN_DIR "/");

    // Redirects the home, documents and config folders into the private home.
    void SetUp() override;
    void TearDown() override;
    void Start();
    TMainForm& Main() { return *App->MainForm; }
    // Turns the events until the window's run has ended and its end has reached the window (the
    // window itself never waits: a run works on a thread of its own).
    void WaitForRun();
    QStringList LogLines() const {
        return App && App->LogForm ? App->LogForm->Lines() : QStringList();
    }
};
