#include "kiv-core/element/animated/node.h"

namespace kiv_core::element::animated {

Node::~Node() = default;

}  // namespace kiv_core::element::animated
