// The trade-offs of a fit drawn in the Fit panel: the correlation matrix of the fitted values
// as a colour grid (blue -1, white 0, red +1), and the chi2 map of a chosen pair as a heat map
// (dark: least delta chi2) with its 1- and 2-sigma contours. The map's grid points are the
// cells' centres; the second value grows upwards, as on the tools' character map.
"use strict";

export const ONE_SIGMA_COLOUR = [255, 0, 220];
export const TWO_SIGMA_COLOUR = [0, 230, 90];

const label = (p) => `${p.layer}.${p.param}`;

function correlationColour(c) {
  const t = Math.max(-1, Math.min(1, c));
  const fade = Math.round(255 * (1 - Math.abs(t)));
  return t >= 0 ? `rgb(255,${fade},${fade})` : `rgb(${fade},${fade},255)`;
}

// The correlation matrix as a square grid that fits `width` px.
export function correlationGrid(report, width) {
  const names = report.parameters.map(label);
  const n = names.length;
  const canvas = document.createElement("canvas");
  canvas.id = "fit-correlation";
  const margin = 34;
  const cell = Math.max(4, Math.min(26, Math.floor((width - margin) / Math.max(n, 1))));
  canvas.width = margin + n * cell;
  canvas.height = margin + n * cell;
  const g = canvas.getContext("2d");
  g.font = "9px ui-monospace, monospace";
  g.fillStyle = "#222";
  g.textBaseline = "middle";
  for (let a = 0; a < n; a++) {
    g.textAlign = "right";
    g.fillText(names[a], margin - 2, margin + (a + 0.5) * cell);
    g.save();
    g.translate(margin + (a + 0.5) * cell, margin - 2);
    g.rotate(-Math.PI / 2);
    g.textAlign = "left";
    g.fillText(names[a], 0, 0);
    g.restore();
    for (let b = 0; b < n; b++) {
      const c = report.correlation[a][b];
      g.fillStyle = correlationColour(c);
      g.fillRect(margin + b * cell, margin + a * cell, cell, cell);
      if (cell >= 22) {
        g.fillStyle = "#222";
        g.textAlign = "center";
        g.fillText(c.toFixed(1), margin + (b + 0.5) * cell, margin + (a + 0.5) * cell);
      }
    }
  }
  canvas.title = "correlations of the fitted values: blue -1, white 0, red +1";
  return canvas;
}

// Dark blue at the least delta chi2 to pale yellow at three times the 2-sigma level and
// above; no value (the analysis refused that model): grey.
function heatColour(d, top) {
  if (d === null || !Number.isFinite(d)) return [150, 150, 150];
  const t = Math.sqrt(Math.max(0, Math.min(1, d / top)));
  const lo = [20, 30, 110], hi = [250, 245, 200];
  return lo.map((v, i) => Math.round(v + (hi[i] - v) * t));
}

// Segments of the level `level` by marching squares over the grid points.
function contour(values, level) {
  const segments = [];
  const ny = values.length, nx = ny ? values[0].length : 0;
  const v = (i, j) => (values[j][i] === null ? Infinity : values[j][i]);
  const cross = (i0, j0, i1, j1) => {
    const a = v(i0, j0), b = v(i1, j1);
    if ((a < level) === (b < level)) return null;
    const t = Number.isFinite(a) && Number.isFinite(b) ? (level - a) / (b - a) : 0.5;
    return [i0 + (i1 - i0) * t, j0 + (j1 - j0) * t];
  };
  for (let j = 0; j + 1 < ny; j++) {
    for (let i = 0; i + 1 < nx; i++) {
      const points = [cross(i, j, i + 1, j), cross(i + 1, j, i + 1, j + 1),
                      cross(i + 1, j + 1, i, j + 1), cross(i, j + 1, i, j)].filter(Boolean);
      if (points.length === 2) segments.push(points);
      if (points.length === 4) segments.push([points[0], points[1]], [points[2], points[3]]);
    }
  }
  return segments;
}

// The heat map of `map` (the report's chi2_map); `geometry` tells where each cell is drawn.
export function heatMap(map, width) {
  const nx = map.x_values.length, ny = map.y_values.length;
  const left = 46, bottom = 28, top = 6, right = 6;
  const cell = Math.max(4, Math.floor(Math.min(width - left - right, 260) / nx));
  const canvas = document.createElement("canvas");
  canvas.id = "fit-chi2-map";
  canvas.width = left + nx * cell + right;
  canvas.height = top + ny * cell + bottom;
  const g = canvas.getContext("2d");
  const levelTop = 3 * map.two_sigma;
  // Grid point (i, j) is the cell whose centre is at px(i), py(j); j grows upwards.
  const px = (i) => left + (i + 0.5) * cell;
  const py = (j) => top + (ny - 1 - j + 0.5) * cell;
  for (let j = 0; j < ny; j++) {
    for (let i = 0; i < nx; i++) {
      const [r, gr, b] = heatColour(map.delta_chi2[j][i], levelTop);
      g.fillStyle = `rgb(${r},${gr},${b})`;
      g.fillRect(left + i * cell, top + (ny - 1 - j) * cell, cell, cell);
    }
  }
  for (const [level, colour] of [[map.one_sigma, ONE_SIGMA_COLOUR], [map.two_sigma, TWO_SIGMA_COLOUR]]) {
    g.strokeStyle = `rgb(${colour.join(",")})`;
    g.lineWidth = 2;
    g.beginPath();
    for (const [[i0, j0], [i1, j1]] of contour(map.delta_chi2, level)) {
      g.moveTo(px(i0), py(j0));
      g.lineTo(px(i1), py(j1));
    }
    g.stroke();
  }
  g.fillStyle = "#222";
  g.font = "9px ui-monospace, monospace";
  const digits = (values) => Math.max(0, Math.min(5, 2 - Math.floor(Math.log10(Math.abs(values[values.length - 1] - values[0]) || 1))));
  const fx = digits(map.x_values), fy = digits(map.y_values);
  g.textBaseline = "top";
  for (const i of [0, nx - 1]) {
    g.textAlign = i === 0 ? "left" : "right";
    g.fillText(map.x_values[i].toFixed(fx), i === 0 ? left : left + nx * cell, top + ny * cell + 2);
  }
  g.textAlign = "center";
  g.fillText(map.x, left + nx * cell / 2, top + ny * cell + 14);
  g.textAlign = "right";
  for (const j of [0, ny - 1]) {
    g.textBaseline = j === 0 ? "bottom" : "top";
    g.fillText(map.y_values[j].toFixed(fy), left - 2, j === 0 ? top + ny * cell : top);
  }
  g.textBaseline = "middle";
  g.fillText(map.y, left - 2, top + ny * cell / 2);
  canvas.title = `delta chi2 of ${map.x} (across) and ${map.y} (up); lines: 1 sigma (${map.one_sigma}), 2 sigma (${map.two_sigma})`;
  canvas.dataset.geometry = JSON.stringify({ left, top, cell, nx, ny });
  return canvas;
}
