#pragma once
// The help, doc/help.html of the program folder, opened at the section of
// the screen the clerk is on. Every screen's section carries the screen's
// object name as its anchor (id="WF2020Frm"), so the screen needs no table of
// its own: the section is that of the screen, or of the nearest window round
// it, whose name the help holds. 說明 buttons and F1 come here.
#include <QString>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <set>

class QWidget;

namespace wm {

struct Session;

// The help file of a program folder, and its address at a section (an empty
// anchor: its top).
std::filesystem::path HelpFile(const std::filesystem::path& programFolder);
QUrl HelpUrl(const std::filesystem::path& programFolder, const QString& anchor = {});

// The anchors of the help's sections (each id="..." of the file); empty when
// the file cannot be read.
std::set<QString> HelpAnchors(const std::filesystem::path& programFolder);

// The section of the screen that from is part of: the object name of from or
// of its nearest parent that the anchors hold; empty when none.
QString HelpAnchorFor(const QWidget* from, const std::set<QString>& anchors);

// Opens a document or address with the desktop's default handler; tests
// replace it (nullptr restores the default).
void OpenExternal(const QUrl& url);
void SetExternalOpener(std::function<void(const QUrl&)> opener);
// True while a replacement is set.
bool ExternalOpenerReplaced();

// Opens the help at the anchor: in the desktop's browser, or where none can
// be started, in a window of the program. Tests record the address instead
// (SetExternalOpener).
void OpenHelp(const std::filesystem::path& programFolder, const QString& anchor);

// The address to give the desktop's browser for the help's address: the
// desktops' openers drop the anchor of a local file's address, so for a
// section it is a small page, help-section.html in the program folder's TEMP,
// that forwards to it; the address itself when it has no anchor (or the page
// cannot be written).
QUrl HelpForwardingPage(const std::filesystem::path& programFolder, const QUrl& target);

// The program's own help window at the address's section: one window, moved
// to the section at each request.
void ShowHelpWindow(const QUrl& url);

// Opens the help at the section of the screen that screen is part of.
void OpenHelpFor(const std::filesystem::path& programFolder, const QWidget* screen);
void OpenHelpPage(const Session& session, const QWidget* screen);

// F1 anywhere in the program opens the help at the section of the screen the
// key was pressed on. Installed once for the application; a later call
// changes the program folder.
void InstallHelpKey(const std::filesystem::path& programFolder);

}  // namespace wm
