-- Makes the man page from the manual (docs/brelmo_sim.md) with pandoc.

-- What comes before the first section (NAME) is for readers of the
-- Markdown only.
function Pandoc(doc)
  local blocks = pandoc.List()
  local in_sections = false
  for _, block in ipairs(doc.blocks) do
    in_sections = in_sections or block.t == "Header"
    if in_sections then
      blocks:insert(block)
    end
  end
  doc.blocks = blocks
  return doc
end

-- Pandoc lays a table's columns out over 70 characters, and tbl puts 3
-- between them: on an 80-column terminal (an indent of 7) a table of
-- several columns is then wider than the line, which man warns of. The
-- columns share 68 characters less their gaps, equally.
function Table(table)
  local count = #table.colspecs
  local width = (68 - 3 * (count - 1)) / 70 / count
  for index, column in ipairs(table.colspecs) do
    table.colspecs[index] = {column[1], width}
  end
  return table
end
