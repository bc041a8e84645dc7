/*
 * Reads and edits a combo box through its GtkListStore, whose column 0 holds the text; the casts
 * need that store to be the combo's own model.
 */
#include "profiles/internal.h"
#include "profiles/profiles.h"

#include "app/resources.h"

namespace {

GtkListStore *chooser_rows(GtkWidget *chooser)
{
    return GTK_LIST_STORE(gtk_combo_box_get_model(GTK_COMBO_BOX(chooser)));
}

} // namespace

std::string chooser_text(GtkWidget *chooser)
{
    GtkWidget *child = gtk_bin_get_child(GTK_BIN(chooser));
    if (GTK_IS_ENTRY(child))
        return gtk_entry_get_text(GTK_ENTRY(child));
    GtkTreeIter row;
    if (!gtk_combo_box_get_active_iter(GTK_COMBO_BOX(chooser), &row))
        return {};
    gchar *raw = nullptr;
    gtk_tree_model_get(GTK_TREE_MODEL(chooser_rows(chooser)), &row, 0, &raw, -1);
    // gtk_tree_model_get hands out a new copy of the string, so it is owned here and freed on
    // return.
    unique_gchar text(raw);
    return text ? text.get() : "";
}

void chooser_append(GtkWidget *chooser, const std::string &text)
{
    gtk_list_store_insert_with_values(chooser_rows(chooser), nullptr, -1, 0, text.c_str(), -1);
}

void chooser_remove(GtkWidget *chooser, int row)
{
    GtkTreeIter iter;
    GtkTreeModel *model = GTK_TREE_MODEL(chooser_rows(chooser));
    // A negative row, or one past the end, removes nothing.
    if (row >= 0 && gtk_tree_model_iter_nth_child(model, &iter, nullptr, row))
        gtk_list_store_remove(GTK_LIST_STORE(model), &iter);
}
