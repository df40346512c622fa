#pragma once
// Small helpers for dialog controls.
#include <QString>

class QWidget;
class QListWidget;
class QComboBox;

// Enabled of the control and of every control inside it.
void EnableControl(QWidget* Control, bool Enabled);
// Horizontal scroll room for the widest item when it exceeds the client width.
void UpdateListboxScrollWidth(QListWidget* ListBox);
// The drop-down list as wide as the widest item plus a vertical scroll bar when that exceeds the box.
void UpdateComboboxDropWidth(QComboBox* ComboBox);
// Selects the item equal to Text, or no item when there is none.
void SetupComboIndex(QComboBox* ComboBox, const QString& Text);
// A drop-down list (not editable) drawn classically gets fixed items as high as "Tg" plus 2; themed
// drawing keeps the style's own height.
void AdjustItemHeight(QComboBox* ComboBox);
// Items at least as high as "Tg" plus Margin.
void AdjustItemHeight(QListWidget* ListBox, int Margin);
// The control's text: caption of a label, button or group box, text of an edit, else its window title.
void LocalizeControlText(QWidget* Control, const QString& Text);
