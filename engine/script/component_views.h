// What the component operations of the wizard dialogs need of a tree view and of a check
// list. The dialog controls implement these over their windows; the operations themselves
// (FillComponentTree, FillComponentList, ApplyComponentChecks in components.h) stay portable.
#pragma once

#include <cstdint>
#include <string>

namespace vornik {

class ComponentTreeView {
 public:
  using Node = intptr_t;  // 0: no node (the parent of the top-level nodes)
  virtual ~ComponentTreeView() = default;
  virtual void RemoveAllNodes() = 0;
  // The children of `parent` in node order (0: the top-level nodes); 0 after the last one.
  virtual Node FirstChild(Node parent) = 0;
  virtual Node NextSibling(Node node) = 0;
  virtual std::string NodeText(Node node) = 0;
  // A new last child of `parent` (0: a new last top-level node), default picture, data 0.
  virtual Node AppendNode(Node parent, const std::string& text) = 0;
  // The picture and the selected picture (0 not selected, 1 selected), and the node data.
  virtual void SetNodePicture(Node node, int picture) = 0;
  virtual void SetNodeData(Node node, intptr_t data) = 0;
};

class ComponentCheckList {
 public:
  virtual ~ComponentCheckList() = default;
  virtual void RemoveAllItems() = 0;
  virtual int ItemCount() = 0;
  virtual void AppendItem(const std::string& text, bool checked) = 0;
  virtual std::string ItemText(int item) = 0;
  virtual bool ItemChecked(int item) = 0;
  virtual void SetItemChecked(int item, bool checked) = 0;
};

}  // namespace vornik
