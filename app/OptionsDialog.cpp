// The options dialog and the key-binding dialog: how they are built, what their controls report
// to the application, "Apply", and the two lists that every initGraphics fills and selects.
#include "app/AppBase.h"
#include "app/GlApp.h"
#include "app/KeyNames.h"
#include "gui/CheckBox.h"
#include "gui/Dialog.h"
#include "gui/DropDownList.h"
#include "gui/Label.h"
#include "gui/PushButton.h"
#include "gui/Slider.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The anti-aliasing entries; entry i stands for 2 x i samples.
const char* const ANTI_ALIASING_ITEMS[] = {"None", "2x", "4x", "6x", "8x"};
constexpr int ANTI_ALIASING_ITEM_COUNT = 5;

template <typename W>
W* place(Dialog* dialog, int tab, W* widget) {
    dialog->addWidget(tab, widget);
    return widget;
}

}  // namespace

void AppBase::buildOptionsDialog() {
    // Centred in the size known at start; it keeps its place across restarts.
    Dialog* dialog = new Dialog(float((width - 400) / 2), float((height - 350) / 2), 400, 350, false, true);
    dialog->visible = false;
    const int tab = dialog->addTab("Options");

    invertMouseBox = place(dialog, tab, new CheckBox(0, 0, 180, 36, "Invert mouse", invertMouse));
    invertMouseBox->listener = this;
    place(dialog, tab, new Label(0, 40, 192, 36, "Mouse sensitivity"));
    sensitivitySlider = place(dialog, tab, new Slider(0, 80, 300, 24, 0.0005f, 0.01f, mouseSensibility));
    sensitivitySlider->listener = this;
    place(dialog, tab, new Label(0, 120, 128, 36, "Resolution"));
    resolutionList = place(dialog, tab, new DropDownList(0, 160, 192, 36));
    resolutionList->enabled = fullscreen;
    resolutionList->listener = this;
    place(dialog, tab, new Label(0, 200, 128, 36, "Anti-aliasing"));
    antiAliasingList = place(dialog, tab, new DropDownList(0, 240, 192, 36));
    for (const char* item : ANTI_ALIASING_ITEMS) antiAliasingList->addItem(item);
    antiAliasingList->listener = this;
    fullscreenBox = place(dialog, tab, new CheckBox(200, 160, 140, 36, "Fullscreen", fullscreen));
    fullscreenBox->listener = this;
    applyButton = place(dialog, tab, new PushButton(260, 240, 100, 36, "Apply"));
    applyButton->listener = this;
    configureKeysButton = place(dialog, tab, new PushButton(200, 10, 168, 32, "Configure keys"));
    configureKeysButton->listener = this;

    optionsDialog = dialog;
    widgets.push_back(dialog);
    keysDialog = nullptr;
}

std::vector<const AppBase::Setting*> AppBase::keyBindingsInActionOrder() {
    std::vector<const Setting*> bindings;
    for (int i = 0; i < settingCount; ++i)
        if (settingTable[i].action) bindings.push_back(&settingTable[i]);
    std::sort(bindings.begin(), bindings.end(),
              [](const Setting* a, const Setting* b) { return a->actionOrder < b->actionOrder; });
    return bindings;
}

void AppBase::buildKeysDialog() {
    Dialog* dialog = new Dialog(float((width - 480) / 2), float((height - 410) / 2), 480, 410, true, false);
    dialog->setColor(0.2f, 0.3f, 1.0f, 0.8f);
    const int tab = dialog->addTab("Keys");
    // Empty until a key is refused; it says which action has the key. At the bottom of the
    // dialog's children, so the last key button keeps the first keyboard focus.
    keysNote = new Label(10, 345, 460, 22, "");
    dialog->addWidget(tab, keysNote);
    for (const Setting* s : keyBindingsInActionOrder()) {
        if (s->w <= 0) continue;  // an action without a button
        auto* button = new KeyButton(s->x, s->y, s->w, s->h, s->action, &(this->*s->number));
        button->accepts = [this](KeyButton& pressed, unsigned key) { return keyIsFree(pressed.target, key); };
        dialog->addWidget(tab, button);
    }
    keysDialog = dialog;
    widgets.push_back(dialog);
}

bool AppBase::keyIsFree(const int* binding, unsigned key) {
    // Every action with a key, the benchmark's too (it has no button but its key is as taken).
    for (const Setting* s : keyBindingsInActionOrder()) {
        const int* actionKey = &(this->*s->number);
        if (actionKey == binding || *actionKey != int(key)) continue;
        if (keysNote) {
            const std::string note = virtualKeyName(key) + " is the key of \"" + s->action +
                                     "\": press another key, or Escape";
            keysNote->setText(note.c_str());
        }
        return false;
    }
    if (keysNote) keysNote->setText("");
    return true;
}

unsigned AppBase::reachableOptionsKey() const {
    if (optionsKey <= 0 || optionsKey >= KEY_STATE_COUNT || optionsKey == int(VKEY_ESCAPE)) return VKEY_F1;
    return unsigned(optionsKey);
}

void AppBase::showOptionsDialogs(bool show) {
    for (Dialog* dialog : {optionsDialog, keysDialog}) {
        if (!dialog) continue;
        dialog->visible = show;
        // A dialog shown again starts out not capturing (and a hidden one must not take keys).
        dialog->capturing = false;
        dialog->dragging = false;
    }
}

void AppBase::sliderMoved(Slider* slider) { mouseSensibility = slider->getValue(); }

void AppBase::checkBoxToggled(CheckBox* box) {
    if (box == invertMouseBox)
        invertMouse = box->isChecked();
    else if (box == fullscreenBox && resolutionList)
        resolutionList->enabled = box->isChecked();
}

void AppBase::selectionChanged(DropDownList*) {}

void AppBase::buttonPressed(PushButton* button) {
    if (button == applyButton)
        applyOptions();
    else if (button == configureKeysButton)
        // One key-binding dialog at a time; while it exists it is modal on top.
        if (!keysDialog) buildKeysDialog();
}

void AppBase::applyOptions() {
    closeWindow(false, true);
    settings.setBool("Fullscreen", fullscreenBox->isChecked());
    // The list shows resolutionModes, entry for entry.
    const int entry = resolutionList->getSelectedItem();
    if (entry >= 0 && std::size_t(entry) < resolutionModes.size()) {
        settings.setInt("FullscreenWidth", resolutionModes[std::size_t(entry)].width);
        settings.setInt("FullscreenHeight", resolutionModes[std::size_t(entry)].height);
    }
    const int level = antiAliasingList->getSelectedItem();
    if (level >= 0) antiAliasSamples = 2 * level;
    settings.setInt("AntiAliasSamples", antiAliasSamples);
}

void GlApp::fillResolutionList(const ModeChoice& choice) {
    if (!resolutionList) return;
    resolutionList->clearItems();
    resolutionModes = choice.resolutions;  // one size each: entry i shows mode i
    for (const DisplayMode& mode : choice.resolutions) resolutionList->addItem(resolutionText(mode).c_str());
    if (choice.selected >= 0) resolutionList->selectItem(choice.selected);
}

void GlApp::selectAntiAliasingEntry(int index) {
    if (!antiAliasingList) return;
    // Counts of 10 or more have no entry of their own: they show as the highest, "8x".
    if (index >= ANTI_ALIASING_ITEM_COUNT) index = ANTI_ALIASING_ITEM_COUNT - 1;
    if (index < 0) index = 0;
    antiAliasingList->selectItem(index);
}

void GlApp::showWindowedInOptions() {
    // As if the user had unticked it: the resolution list greys out with it, and a later "Apply"
    // asks for the window the program is in, not for the switch that just failed.
    if (fullscreenBox) fullscreenBox->checked = false;
    if (resolutionList) resolutionList->enabled = false;
}
