#pragma once
// The engine that fills the highlighter's per-line token cache. A language may bring its own,
// made by the factory its `Syntax` holds; the grammar-based one is built in.

namespace kiv_base::editor::highlighter {

class EditorHighlighter {
public:
    virtual ~EditorHighlighter() = default;
};

}  // namespace kiv_base::editor::highlighter
