import {
  envoyer,
  recevoir,
} from '../pont/canal';
import type { Canal } from '@/pont/canal';
// import { absent } from '../pont/absent';
export { envoyer } from '../pont';
export const Ecran = () => null;
