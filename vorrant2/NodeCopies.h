// Internal helper shared by the block and save-frame lists: copies one child by its kind.
#pragma once

class DataNode;

namespace vorrant_detail {
// A new copy of an item, loop or save frame; null for any other kind of node.
DataNode* copyDataNode(DataNode* d, bool linkWith);
} // namespace vorrant_detail
