#pragma once
// The end-to-end test driver: with QUELLBAR_TEST_DRIVER=1 in its environment the terminal reads one
// command a line from its standard input and answers each with one line "driver: {json}" on its
// standard output. Modal questions are answered by the rules the commands add (a question no rule
// answers is logged and cancelled); QUELLBAR_TEST_ANSWERS may hold a JSON array of rules for the
// questions asked before the first command is read. Without the variable nothing is installed.
//
//   ping                     {"ok":true}
//   state                    session, logon, user, main window caption, sheets, windows, questions,
//                            raised (other instances' requests to come to the front), rss
//   actions [PREFIX]         the main window's named actions: name, text, enabled, visible, checked
//   fire NAME                updates the action (main window, toolbars, a window's own) and triggers it
//   windows                  the desktop's windows: index, class, caption, sheet, active, rows, candles
//   focus INDEX              makes a window the active one
//   rows INDEX [MAX]         a table window's columns and its first MAX rows as text (default 50)
//   grab INDEX|main PATH     a window (or the main window) as a PNG
//   answer {json}            a rule: match (substring of object name, caption, instruction or
//                            content), result, once, edit (text), check, set {child name: text},
//                            click (a button's name, pressed after set)
//   wizard {json}            a rule for a form with pages: match, result, once, steps [{set {child name:
//                            value}, click NAME}], each value given as a user gives it (typed text
//                            ends its editing, a list item chosen by text or data, a check box or
//                            radio button clicked), then the button pressed; logged with each step's
//                            page, missing children and whether the button was enabled; an OK
//                            answer where the form's Finish button is disabled is a Cancel
//   questions [clear]        every question asked so far and its answer
//   quit                     closes the main window as the user does
#include <string>

// Installs the driver when the environment asks for it; true when installed.
bool InstallTestDriver();

// One command line run and answered (the JSON the driver prints after "driver: "). For tests.
std::string RunTestDriverCommand(const std::string& Line);
