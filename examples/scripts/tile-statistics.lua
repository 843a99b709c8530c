-- How often each map tile is used in the whole game: one line per tile that
-- is used, the most used first, with the number of cells and of levels.
--
--   trinket-cli script tile-statistics.lua game.nes

local cells, levels = {}, {}
for n = 1, #image.levels do
  local level = image:level(n)
  local seen = {}
  for row = 0, level.height - 1 do
    for column = 0, level.width - 1 do
      local t = level:tile(column, row)
      cells[t] = (cells[t] or 0) + 1
      if not seen[t] then
        seen[t] = true
        levels[t] = (levels[t] or 0) + 1
      end
    end
  end
end

local used = {}
for t in pairs(cells) do used[#used + 1] = t end
table.sort(used, function(a, b)
  if cells[a] ~= cells[b] then return cells[a] > cells[b] end
  return a < b
end)

print("tile  cells  levels")
for _, t in ipairs(used) do
  print(string.format("0x%02X %6d %7d", t, cells[t], levels[t]))
end
print(string.format("%d tiles used, %d unused", #used, 256 - #used))
