// The presence dot of a colleague or a station, from the tone or status the directory and the switch give.

export type Point = 'dispo' | 'pause' | 'absent' | 'appel';

const tons: Record<string, Point> = {
  succes: 'dispo',
  dispo: 'dispo',
  vert: 'dispo',
  attention: 'pause',
  pause: 'pause',
  ambre: 'pause',
  neutre: 'absent',
  absent: 'absent',
  gris: 'absent',
  danger: 'appel',
  rouge: 'appel',
  appel: 'appel',
};

/** The dot of a presence tone or status; unknown tones have none. */
export function pointPresence(ton: unknown): Point | null {
  return typeof ton === 'string' ? (tons[ton] ?? null) : null;
}

export const libellesPoints: Record<Point, string> = { dispo: 'Disponible', pause: 'En pause', absent: 'Absent', appel: 'En appel' };
