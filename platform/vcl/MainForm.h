#pragma once
// The application's main form: the default parent of dialogs. The forms library sets it when the main
// form is created; it reads as null once that widget is destroyed.
class QWidget;

QWidget* MainForm();
void SetMainForm(QWidget* form);
