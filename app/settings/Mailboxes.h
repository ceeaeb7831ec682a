#pragma once
// The mailboxes the user keeps, each in a section of the settings file of
// its own:
//
//   [mailbox-<32 hex digits>]
//   name=Work
//   host=pop.example.org
//   user=ann
//   pass=<the password, protected and bound to host and user, as in [main]>
//   port=995
//   watch=1
//
// The section's name is made from the mailbox's host, port and user (a hash
// of them, see SectionFor), never from its name: no name can break the file
// or land in another mailbox's section, and two copies of the program that
// keep the same mailbox write the same section. A mailbox is the same one
// when its host (as NormalHostName has it), port and user are; its name is
// only what the user calls it ("user@host" unless given).
//
// [main] stays what it was: the mailbox the window shows (its four boxes),
// read and written by SettingsFile. Until the first mailbox is kept, a file
// with [main] alone stands for a list of that one mailbox, so nothing
// changes for a user who has only one; the first Keep writes [main]'s
// mailbox into a section of its own along with the new one.
//
// A section without a host, or with a port that is no number from 1 to
// 65535, is skipped (with a line on standard error) and the others work.
// Every write goes through SettingsStore: it merges into the file as it is
// on disk, so two copies keeping different mailboxes both keep theirs.

#include "Settings.h"
#include "SettingsStore.h"

#include <QString>

#include <vector>

struct KeptMailbox {
    // The section it is kept in; empty for [main] standing in for the list.
    QString Section;
    QString Name;
    SettingsValues Values;
    bool Watched = true;
    // Skipped sections only: why it cannot be used.
    QString Problem;
};

struct MailboxList {
    std::vector<KeptMailbox> Usable;   // in file order
    std::vector<KeptMailbox> Skipped;  // sections that cannot be used, with their Problem
};

// "user@host", as a mailbox is called unless the user names it.
QString DefaultMailboxName(const SettingsValues& Values);
// The identity of a mailbox: its host as NormalHostName has it, its port and
// its user name, blanks around cut; equal for the same mailbox.
QString MailboxIdentity(const QString& Host, const QString& Port, const QString& User);
QString MailboxIdentity(const SettingsValues& Values);
// The section that holds the mailbox of Values.
QString SectionFor(const SettingsValues& Values);
// Whether Section is one of the mailbox sections.
bool IsMailboxSection(const QString& Section);

class MailboxBook {
public:
    MailboxBook(SettingsStore Store, platform::PasswordProtection Protection);
    // The book of Settings' file, its secrets opened as Settings opens them.
    explicit MailboxBook(const SettingsFile& Settings);

    // The mailboxes kept, read from the file as it is now. Unless Quiet, a
    // skipped section is said on standard error.
    MailboxList Load(bool Quiet = false) const;

    // Keeps Values as a mailbox: updates the one with the same host, port
    // and user (its name and watching stay unless Name is given), or adds
    // one (called Name, else "user@host", watched). Written means the file
    // holds it; PassFault, that its password could not be protected.
    SaveResult Keep(const SettingsValues& Values, const QString& Name = QString()) const;

    // Removes the mailbox of Values from the list with its stored password;
    // where [main] holds that mailbox, [main]'s password goes too. (Its other
    // records are kept elsewhere; see ForgetMailbox in MailboxRecords.h.)
    bool Forget(const SettingsValues& Values) const;

    const SettingsStore& Store() const { return FStore; }
    const platform::PasswordProtection& Protection() const { return FProtection; }

private:
    SettingsStore FStore;
    platform::PasswordProtection FProtection;
};
