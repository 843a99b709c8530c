-- Shuffles the item types among the placed items of every level: the same
-- types in other places, so a run of the game meets them in a new order.
-- Only types the editor offers (0 to 9) are moved and nothing else changes,
-- so an image that `trinket-cli check` passes still passes it.
--
--   trinket-cli script shuffle-items.lua game.nes --seed 7
--
-- The same seed gives the same shuffle again.

local slots, types = {}, {}
for n = 1, #image.levels do
  for _, o in ipairs(image:level(n).objects) do
    if o.kind == "item" and o.placed and o.itemType <= 9 then
      slots[#slots + 1] = { level = n, index = o.index }
      types[#types + 1] = o.itemType
    end
  end
end

-- Fisher-Yates, with the seeded math.random.
for i = #types, 2, -1 do
  local j = math.random(i)
  types[i], types[j] = types[j], types[i]
end

local moved = 0
for i, slot in ipairs(slots) do
  local level = image:level(slot.level)
  if level.objects[slot.index + 1].itemType ~= types[i] then
    level:setItemType(slot.index, types[i])
    moved = moved + 1
  end
end
print(string.format("%d items, %d with a new type", #slots, moved))
