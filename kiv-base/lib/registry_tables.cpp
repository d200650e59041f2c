// The lists of the UI set "kiv/base" for laying out and tabulating: the data table, the table
// parts, the dock area and the resizable panels.

#include "kiv-base/data_table/data_table.h"
#include "kiv-base/dock/dock_area/view.h"
#include "kiv-base/lib/registering.h"
#include "kiv-base/resizable/panel.h"
#include "kiv-base/table/table.h"

namespace kiv_base::parts {

namespace {

using namespace registering;

constexpr Registration DATA_TABLE[] = {
    component<data_table::DataTable, RowData::On>(),
};

constexpr Registration TABLE[] = {
    component<table::Table>(),
    component<table::TableHeader>(),
    component<table::TableBody>(),
    component<table::TableFooter>(),
    component<table::TableRow>(),
    component<table::TableHead>(),
    component<table::TableCell>(),
    component<table::TableCaption>(),
};

constexpr Registration DOCK[] = {
    component<dock::DockArea>(),
};

constexpr Registration RESIZABLE[] = {
    component<resizable::panel::ResizablePanelGroup>(),
    component<resizable::panel::ResizablePanel>(),
};

}  // namespace

std::span<const Registration> data_table_registrations() { return DATA_TABLE; }

Registry data_table(Registry set) { return registering::run(std::move(set), DATA_TABLE); }

std::span<const Registration> table_registrations() { return TABLE; }

Registry table(Registry set) { return registering::run(std::move(set), TABLE); }

std::span<const Registration> dock_registrations() { return DOCK; }

Registry dock(Registry set) { return registering::run(std::move(set), DOCK); }

std::span<const Registration> resizable_registrations() { return RESIZABLE; }

Registry resizable(Registry set) { return registering::run(std::move(set), RESIZABLE); }

}  // namespace kiv_base::parts
