// SPDX-License-Identifier: GPL-2.0-or-later
// The profile form of the profiles tests: the chooser and the two entries as
// the main window holds them, real GTK widgets under Xvfb.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

inline const std::string PEERS = "/etc/ppp/peers/";

void make_form();
GtkWidget *chooser_entry();
std::vector<std::string> rows();
int active_row();
std::string form_user();
std::string form_password();
// Puts text in the chooser's entry, as typing it would.
void type_profile(const std::string &text);
void peer_with_user(const std::string &name, const std::string &user);
// Every entry under a directory with its identity, mode, owner and text.
std::map<std::string, std::string> snapshot(const std::string &dir = "/etc/ppp");

struct printed {
    std::string out, err;
};
printed capture(const std::function<void()> &f);

// Empty /etc/ppp, an empty chooser and form, fresh settings.
class ProfileForm : public testing::Test {
protected:
    void SetUp() override;
};
