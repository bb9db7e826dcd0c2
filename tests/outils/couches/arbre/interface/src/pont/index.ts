export * from './canal';
