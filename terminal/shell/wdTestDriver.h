#pragma once
// The end-to-end test driver: with QUELLBAR_TEST_DRIVER=1 in its environment the terminal reads one
// command a line from its standard input and answers each with one line "driver: {json}" on its
// standard output. Modal questions are answered by the rules the commands add (a question no rule
// answers is logged and cancelled); QUELLBAR_TEST_ANSWERS may hold a JSON array of rules for the
// questions asked before the first command is read. File dialogs are questions too ("TSaveDialog",
// "TOpenDialog"): edit is the file, set {"fileTypeCombo": the type as listed} picks the file type.
// Without the variable nothing is installed.
//
//   ping                     {"ok":true}
//   state                    session, logon, user, main window caption, sheets, windows, questions,
//                            raised (other instances' requests to come to the front), modal (a
//                            dialog waiting that no rule saw), rss, geometry, normal (its rectangle
//                            when not maximised), maximized, fullScreen, desktop (the desktop's size)
//   actions [PREFIX]         the main window's named actions: name, text, enabled, visible, checked,
//                            shortcut (portable text)
//   fire NAME                updates the action (main window, toolbars, a window's own) and, after
//                            the answer, triggers it as a click on its menu item or tool button does
//   windows                  the desktop's windows: index, class, caption, sheet, active, rows, candles,
//                            geometry (in the desktop), place (in the main window, as grab main
//                            shows it), state,
//                            resource (the class of a table window's resource: TZLKQuotes streamed),
//                            its market (id), board and security
//   focus INDEX              makes a window the active one
//   rows INDEX [MAX]         a table window's columns and its first MAX rows as text (default 50); the
//                            shown columns' titles and widths, and whether each title fits its cell
//   chart INDEX              a candle chart's candles: held by its resource and shown
//   grab INDEX|main|screen PATH  a window (the main window, the whole screen) as a PNG
//   place INDEX|main X Y W H a window (or the main window) moved and sized; its geometry
//   caption INDEX maximize|minimize|close  a caption button of a window clicked
//   menu NAME                a menu of the main menu bar opened as its title is clicked; its items
//   click INDEX COL ROW [right|double]  a mouse click on a table window's grid cell (ROW -1: the
//                            header); the answer is that of current
//   key INDEX TEXT           keys typed into a table window (its grid, or the search box it opened):
//                            characters and {Return} {Escape} {Up} {Down} {Home} {End} {PgUp}
//                            {PgDown} {Tab} {Backspace}; the answer is that of current
//   current INDEX            a table window's current cell: column, row, mapping, text; shown (the
//                            columns the grid shows, in its order: COL of click); search (the
//                            incremental search box: visible, text, prompt); popup (an open menu)
//   pick NAME                the open popup menu's item (object name or text; in a submenu too)
//                            chosen as a click;
//                            it runs after the answer
//   popup [{json}]           the forms open without being modal (a column's filter popup): object,
//                            class, caption, active, geometry; with {match, read, steps} the first
//                            whose object name or caption holds match is worked at once as a user
//                            works it: read [names] first (values), then the steps of an answer rule
//                            (set values as a user gives them, click, type, choose, keys); missing,
//                            and closed (the form went away)
//   answer {json}            a rule: match (substring of object name, caption, instruction or
//                            content), result, once, edit (text), check, set {child name: text},
//                            click (a button's or an action's name, pressed after set), press
//                            [names] (pressed in turn), steps ([{"set":{...}} or {"click":NAME}]
//                            in order); a list, tree or other view's item is chosen by its text
//                            (first column); more steps:
//                            {"type":{child: text}} typed into a line edit as a user types,
//                            {"choose": TEXT} a menu item of the form chosen by its text,
//                            {"keys":{child: "Ctrl+Shift+F9"}} a key combination pressed in a
//                            child; read [names]: what those children show as the dialog opened,
//                            recorded with the question as values {name: checked or text}; over:
//                            the visible windows that stay on top of it (a splash);
//                            shot: a PNG file the form is saved to as it shows, before the answer
//   closemodal               closes the dialog that waits without a rule having seen it
//   toolbars                 the main window's named toolbars: title, visible, items, floating, frame
//                            and client ([x, y, w, h] on the screen); main, menubar, desktop likewise
//   wizard {json}            an answer rule for a form with pages (tried before the plain rules):
//                            match, result, once, steps [{set {child name:
//                            value}, click NAME}], each value given as a user gives it (typed text
//                            ends its editing, a list item chosen by text or data, a check box or
//                            radio button clicked), then the button pressed; logged with each step's
//                            page, missing children and whether the button was enabled; an OK
//                            answer where the form's Finish button is disabled is a Cancel
//   questions [clear]        every question asked so far and its answer
//   quit                     closes the main window as the user does
//   link                     the link as the main window shows it: stalled, status (its status line),
//                            clock (the clock panel's colour, #rrggbb)
#include <string>

// Installs the driver when the environment asks for it; true when installed.
bool InstallTestDriver();

// One command line run and answered (the JSON the driver prints after "driver: "). For tests.
std::string RunTestDriverCommand(const std::string& Line);
