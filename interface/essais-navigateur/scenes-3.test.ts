import { verifierScenes } from './scenes';

verifierScenes(2, 3);
