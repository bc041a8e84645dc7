// SPDX-License-Identifier: GPL-2.0-or-later
// Texts the form gets from pppd's files through the helper are whatever
// bytes those files hold. GTK takes only UTF-8 and cuts a text at its first
// byte that is none; the form shows such a text repaired, says so, and
// keeps the stored values in step with what it shows. A stored password is
// never among those texts.
#include <gtest/gtest.h>

#include <string>

#include <glib.h>
#include <gtk/gtk.h>

#include "profiles/last_stored.h"
#include "client/settings.h"
#include "helper/helper.h"
#include "profiles/profiles.h"
#include "support/profiles_form.h"
#include "support/support.h"
#include "ui/ui.h"
#include "ui/widgets.h"

namespace {

TEST_F(ProfileForm, NamesThatAreNotUtf8AreShownRepairedAndPasswordsStayUnseen)
{
    // Long enough to live on the heap, where the sanitizer build sees a
    // read past the end.
    const std::string user = "a-rather-long-user-name-\xf0";
    const std::string password = "a-rather-long-password-\xe2\x82";
    peer_with_user("odd", user);
    write_file(PAP_SECRETS_FILE, "\"" + user + "\" * \"" + password + "\"\n");
    write_file(CHAP_SECRETS_FILE, "\"" + user + "\" * \"" + password + "\"\n");
    auto p = capture([] { type_profile("odd"); });
    EXPECT_TRUE(g_utf8_validate(form_user().c_str(), -1, nullptr)) << form_user();
    EXPECT_EQ(form_user(), "a-rather-long-user-name-\xef\xbf\xbd");
    // The password itself never reaches the windows, whatever its bytes.
    EXPECT_EQ(form_password(), PASSWORD_PLACEHOLDER);
    // Connecting with the form as shown saves nothing.
    EXPECT_EQ(last_stored_to_set().username, form_user());
    EXPECT_EQ(last_stored_to_set().passwd, form_password());
    EXPECT_NE(p.err.find("load_active_pro(): the user name is not UTF-8, shown repaired .\n"),
              std::string::npos) << p.err;
    EXPECT_EQ(p.err.find("password"), std::string::npos) << p.err;
    EXPECT_EQ(p.out.find("password-"), std::string::npos) << "the password is never printed";

    // A new user name with the placeholder untouched keeps the stored
    // password byte for byte: no repaired copy of it ever existed.
    gtk_entry_set_text(GTK_ENTRY(user_entry), "plain-user");
    int answer = -2;
    capture([&] { answer = save_pro_changed("odd"); });
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(read_file(PAP_SECRETS_FILE), "\"plain-user\" * \"" + password + "\"\n");
    EXPECT_EQ(read_file(CHAP_SECRETS_FILE), "\"plain-user\" * \"" + password + "\"\n");
}

} // namespace
