// SPDX-License-Identifier: GPL-2.0-or-later
// A profile is a pppd peer file in the peers directory, named after the
// profile; pppd reads its options from there when called with that name.
// Listing, reading, saving and deleting them, and the whole save of a form.
#include "helper/helper.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <unistd.h>

#include <glib.h>

#include "common/resources.h"

std::optional<std::vector<std::string>> list_profile_names()
{
    unique_dir dir(opendir(PEERS_DIR));
    if (!dir) {
        g_print("Can't opendir %s : %s .\n", PEERS_DIR, std::strerror(errno));
        return std::nullopt;
    }
    // Directory order, no sorting; only what the listing itself calls a
    // regular file is a profile.
    std::vector<std::string> names;
    while (struct dirent *entry = readdir(dir.get())) {
        if (entry->d_type != DT_REG)
            continue;
        if (!is_profile_name(entry->d_name)) {
            g_printerr("list_profiles(): \"%s\" is not a profile name, not listed .\n",
                       escaped_name(entry->d_name).c_str());
            continue;
        }
        names.emplace_back(entry->d_name);
    }
    return names;
}

std::optional<std::string> get_username_from(const std::string &path)
{
    std::string why;
    std::optional<std::vector<std::string>> words = peer_words(path, why);
    if (!words) {
        g_printerr("get_username_from:fopen:%s .\n", why.c_str());
        return std::nullopt;
    }
    std::vector<std::string> users = option_arguments(*words, "user");
    if (users.empty()) {
        g_print("get_username_from: %s has no user option .\n", path.c_str());
        return std::nullopt;
    }
    g_print("user \"%s\"\n", escaped_name(users.back()).c_str());
    return users.back();
}

loaded_profile load_peer(const std::string &profile)
{
    loaded_profile loaded;
    std::string path = *peer_path(profile);
    g_print("load_active_pro()->Default file :%s .\n", path.c_str());
    std::string why;
    if (unique_file peer = open_text_file(path.c_str(), TEXT_FILE_MAX, why); peer)
        loaded.readable = true;
    else
        g_print("Can't fopen %s :%s\n", path.c_str(), why.c_str());
    loaded.user = get_username_from(path);
    if (loaded.user)
        loaded.password_stored = !get_passwd_of(loaded.user->c_str()).value_or("").empty();
    else if (loaded.readable)
        // A peer that names no user (Debian's own dsl-provider ships its
        // user option commented out) logs in under the host's name: the
        // form says so rather than show an empty user.
        loaded.user = "ERROR!";
    return loaded;
}

void delete_peer(const std::string &profile)
{
    std::string path = *peer_path(profile);
    if (remove(path.c_str()) != 0)
        g_print("Can't remove %s\n", path.c_str());
}

form_saved save_form(const std::string &profile, const std::string &user,
                     const std::string &password, const std::string &iface, bool keep)
{
    // The writes in order; the first that fails stops the rest, so that no
    // later step builds on a file that was left as it was.
    form_saved saved;
    unique_fd lock = lock_secrets();
    if (!lock) {
        saved.outcome = save_outcome::failed;
        saved.failure = {SECRETS_LOCK_FILE, std::strerror(errno)};
        return saved;
    }
    // The user whose lines the save replaces is the one the profile's own
    // peer file names now, read under the lock: never one another request
    // left behind, so a save touches no other profile's secrets, and a
    // kept password is this profile's own.
    std::optional<std::string> path = peer_path(profile);
    const std::string previous = (path && access(path->c_str(), F_OK) == 0)
                                     ? get_username_from(*path).value_or("")
                                     : std::string();
    // A profile that names no user yet (a new one) replaces the form's
    // user's own lines, and keeps that user's own stored password.
    const std::string owner = previous.empty() ? user : previous;
    // Read before the owner's lines go.
    const std::string secret = keep ? get_passwd_of(owner.c_str()).value_or("") : password;
    saved.outcome = save_profile(user, profile, iface, &saved.failure);
    if (!saved.failure.ok())
        return saved;
    for (const char *secrets : {CHAP_SECRETS_FILE, PAP_SECRETS_FILE})
        if (saved.failure = remove_old_user(secrets, owner); !saved.failure.ok())
            return saved;
    for (const char *secrets : {CHAP_SECRETS_FILE, PAP_SECRETS_FILE})
        if (saved.failure = write_password_file(user, secret, secrets); !saved.failure.ok())
            return saved;
    return saved;
}
